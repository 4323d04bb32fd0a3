/*
 * Maps the window's stored settings, mostly list indices and check boxes, onto the batch's run
 * settings and the engine's options. Each index is translated by a switch whose default gives a
 * usable option even for a stored value outside the list. RunSettings and Configure share
 * WipingPasses, so the run and the engine agree on the number of passes.
 */
#include "win/drop/DropOptions.h"

#include <algorithm>

#include "engine/base/Enumerations.h"
#include "engine/pipeline/MyObjectAes.h"
#include "win/settings/MySettingsWin.h"

namespace drop_options {

namespace {

// The engine relies on at least one pass; a stored 0 or negative value would
// mean no overwrite at all, or billions of them.
uint32_t WipingPasses(const MySettingsWin& settings) {
    // A stored 0 or -3 gives 1 pass; 7 stays 7.
    return static_cast<uint32_t>(std::max(settings.wipingParameter, 1));
}

int32_t KeyLength(int32_t comboKeyLen) {
    switch (comboKeyLen) {
        // Indices 0 and 1 give 16 and 24; every other value, the list's 256-bit entry included,
        // gives 32.
        case 0:
            return 16;
        case 1:
            return 24;
        default:
            return 32;
    }
}

int32_t ModalityOf(int32_t encrypt) {
    // 1 and 2 select Decryption and Automatic; 0 and any stray value select Encryption.
    switch (encrypt) {
        case 1:
            return Decryption;
        case 2:
            return Automatic;
        default:
            return Encryption;
    }
}

// The list reads "CBC", "CFB", "ECB", "OFB".
int32_t OperationModeOf(int32_t comboOperMode) {
    switch (comboOperMode) {
        case 1:
            return CFB;
        case 2:
            return ECB;
        case 3:
            return OFB;
        default:
            return CBC;
    }
}

uint16_t CompressionEngineOf(const MySettingsWin& settings) {
    // With the filter unchecked, the family is ignored.
    if (!settings.checkFilterCompress) {
        return Null;
    }
    switch (settings.comprFamily) {
        case 0:
            return Gzip;
        case 1:
            return Bzip2;
        default:
            return Null;
    }
}

}  // namespace

BatchSettings RunSettings(const MySettingsWin& settings) {
    BatchSettings run;
    run.logging = settings.checkLogging;
    run.logFileName = settings.editLogFilename;
    run.recursive = settings.checkRecursive;
    run.caseSensitive = settings.checkSensitive;
    run.wiping = settings.checkWiping;
    run.wipingPasses = static_cast<int32_t>(WipingPasses(settings));
    return run;
}

void Configure(const MySettingsWin& settings, std::string_view password, MyObjectAes& engine) {
    engine.SetPassword(password, KeyLength(settings.comboKeyLen));
    engine.m_modality = ModalityOf(settings.encrypt);
    engine.m_operationMode = OperationModeOf(settings.comboOperMode);
    engine.m_wiping = settings.checkWiping;
    engine.m_nameMangling = settings.checkMangling;
    engine.m_changeExtension = settings.checkChangeExt;
    // An unchecked "keep original" means the engine deletes it.
    engine.m_deleteOriginal = !settings.checkKeepOriginal;
    engine.m_wipingPasses = WipingPasses(settings);
    // "Fastest" .. "Best" are levels 1, 3, 5, 7, 9; set also when compression is off.
    const auto level = static_cast<uint16_t>(2 * settings.comprLevel + 1);
    // The engine goes in the high 16 bits and the level in the low 16, for example (Bzip2 << 16) |
    // 5.
    engine.SetCompressionDescriptor(static_cast<uint32_t>(CompressionEngineOf(settings)) << 16 |
                                    level);
    engine.m_exclusionList.m_caseSensitive = settings.checkFilterExclusion;
    engine.m_exclusionList.SetList(settings.editFilterExclusionList);
    engine.m_forceNormalAttribute = settings.checkForceAttrNormal;
}

}  // namespace drop_options
