/*
 * Finds the key length and mode under which a file's header opens for a password. FindHeader reads
 * the header bytes once and classifies them under the configured settings. Only when that fails
 * does it try the list OtherSettings builds, using a one-block magic test before a full
 * ClassifyHeader. Survivors are ranked in tiers: the first of the winning tier becomes the result,
 * and the rest become its alternatives.
 */
#include "engine/format/HeaderSearch.h"

#include <array>

#include "engine/base/Enumerations.h"
#include "engine/files/MyFile.h"
#include "engine/format/MyAesCipher.h"

// Unknown modes print as their number: keyLength 16 with mode 7 gives "128-bit 7".
std::string SettingsText(const CipherSettings& settings) {
    static constexpr const char* kModes[] = {"ECB", "CBC", "CFB", "OFB"};
    const bool known = settings.mode >= ECB && settings.mode <= OFB;
    return std::to_string(settings.keyLength * 8) + "-bit " +
           (known ? kModes[settings.mode] : std::to_string(settings.mode));
}

std::vector<CipherSettings> HeaderFound::InOrder() const {
    std::vector<CipherSettings> all{settings};
    all.insert(all.end(), alternatives.begin(), alternatives.end());
    return all;
}

namespace {

struct Candidate {
    CipherSettings settings;
    int32_t format;
    MyFileHeader header;
};

// The settings to try after the configured ones, in the order tried.
std::vector<CipherSettings> OtherSettings(std::string_view password,
                                          const CipherSettings& configured) {
    std::vector<CipherSettings> others;
    // Lengths the password exceeds are skipped, since SetKey would refuse them. With a 20-byte
    // password and {32, CBC} the order is 32 with ECB, CFB, OFB, then 24 with CBC, ECB, CFB, OFB;
    // 16 is skipped.
    for (const uint32_t keyLength : {configured.keyLength, 32u, 24u, 16u}) {
        for (const int32_t mode :
             {configured.mode, int32_t{ECB}, int32_t{CBC}, int32_t{CFB}, int32_t{OFB}}) {
            const CipherSettings settings{keyLength, mode};
            if (password.size() > keyLength || settings == configured) {
                continue;
            }
            // Drops the repeats caused by listing the configured length and mode twice.
            bool seen = false;
            for (const CipherSettings& before : others) {
                seen = seen || before == settings;
            }
            if (!seen) {
                others.push_back(settings);
            }
        }
    }
    return others;
}

}  // namespace

HeaderFound FindHeader(MyFile& file, std::string_view password, const CipherSettings& configured,
                       bool searchOthers) {
    std::array<unsigned char, MyFileHeader::kHeaderBytes> bytes{};
    file.Seek(0, 0);
    const uint32_t got = file.Read(bytes.data(), bytes.size());

    MyAesCipher cipher(configured.mode, nullptr);
    // An empty password or a bad configured length raises here, so the search below only sees
    // settings SetKey accepts.
    cipher.SetKey(password, configured.keyLength);
    HeaderFound found;
    found.settings = configured;
    found.format = cipher.ClassifyHeader(bytes.data(), got);
    found.header = cipher.m_header;
    const bool consistent =
        found.format == MyAesCipher::kHeaderCurrent && found.header.ExtensionConsistent();
    // The obsolete format is accepted under the configured settings alone and never searched past.
    if (!searchOthers || consistent || found.format == MyAesCipher::kHeaderObsolete) {
        return found;
    }

    std::vector<Candidate> candidates;
    for (const CipherSettings& settings : OtherSettings(password, configured)) {
        MyAesCipher other(settings.mode, nullptr);
        other.SetKey(password, settings.keyLength);
        // One block is decrypted per setting; only settings showing the magic get a full
        // ClassifyHeader.
        if (other.FirstBlockHasMagic(bytes.data(), got)) {
            candidates.push_back(
                {settings, other.ClassifyHeader(bytes.data(), got), other.m_header});
        }
    }
    // The best tier that holds any: consistent current headers, then the
    // configured settings' own result, then any other header.
    const auto take = [&](const auto& accepts) {
        // Accepted candidates keep OtherSettings' order. When none is accepted, found is left
        // unchanged.
        std::vector<const Candidate*> taken;
        for (const Candidate& candidate : candidates) {
            if (accepts(candidate)) {
                taken.push_back(&candidate);
            }
        }
        if (taken.empty()) {
            return false;
        }
        found.format = taken.front()->format;
        found.settings = taken.front()->settings;
        found.header = taken.front()->header;
        for (size_t i = 1; i < taken.size(); ++i) {
            found.alternatives.push_back(taken[i]->settings);
        }
        return true;
    };
    if (take([](const Candidate& c) {
            return c.format == MyAesCipher::kHeaderCurrent && c.header.ExtensionConsistent();
        })) {
        return found;
    }
    // There is no consistent header anywhere, but the configured settings found a current one.
    // They stay first, and every current header found under other settings follows as an
    // alternative.
    if (found.format == MyAesCipher::kHeaderCurrent) {
        for (const Candidate& candidate : candidates) {
            if (candidate.format == MyAesCipher::kHeaderCurrent) {
                found.alternatives.push_back(candidate.settings);
            }
        }
        return found;
    }
    // The configured settings found nothing: the first current header of the others is taken if
    // there is one, otherwise found stays the configured not-found result.
    take([](const Candidate& c) { return c.format == MyAesCipher::kHeaderCurrent; });
    return found;
}
