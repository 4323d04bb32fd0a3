/*
 * Builds the Encryption page from its generated form. Each Bind pairs one of the three lists,
 * block size, key length and operation mode, with its MySettingsWin member. The lists are given a
 * common width, and each gets a tooltip describing its choices.
 */
#include "win/config/TabConfSetting.h"

#include "ui_TabConfSetting.h"

CTabConfSetting::CTabConfSetting(QWidget* parent)
    : CConfPage(parent), m_ui(std::make_unique<Ui::CTabConfSetting>()) {
    m_ui->setupUi(this);
    setObjectName(QStringLiteral("encryptionPage"));

    // The block size list is bound like the other two, so ShowValues and TakeValues pass its value
    // as stored.
    Bind(m_ui->blockSizeList, &MySettingsWin::comboBlockSize);
    Bind(m_ui->keyLengthList, &MySettingsWin::comboKeyLen);
    Bind(m_ui->operModeList, &MySettingsWin::comboOperMode);

    // One width for all three lists keeps them aligned in a single column.
    SameWidth({m_ui->keyLengthList, m_ui->blockSizeList, m_ui->operModeList});

    SetTips({
        {m_ui->keyLengthList,
         QStringLiteral("This combo box permits to set Aes's key length parameter.\n"
                        "Key length sets max size for the password. Even if your\n"
                        "password is shorter that this value, Aes engine will use\n"
                        "internally key lenght value.Three choises are available:\n"
                        "128, 192 and 256 bit.")},
        {m_ui->blockSizeList,
         QStringLiteral("Block size's combo box defines the size of Aes/Rijndael's block.\n"
                        "It means that your data will be managed using block size word.\n"
                        "Three choises are available: 128 (Aes), 192 (Rijndael) 256 "
                        "(Rijndael) bit. ")},
        {m_ui->operModeList,
         QStringLiteral("Set block cipher modes of operation. ECB (Electronic codebook): the\n"
                        "simplest of the encryption modes. Plaintext is divided into blocks (PB),\n"
                        "each PB is encryptedseparately into ciphertext blocks (CB) (not\n"
                        "recommended). CBC (Cipher-block chaining): each PB is XORed with\n"
                        "previous CB before being encrypted. Each CB is so dependent on all\n"
                        "PB processed (most commonly used). CFB (Cipher feedback): each\n"
                        "previous CB is first encrypted then XORed with PB. Changes in PB are\n"
                        "propagated forever in CB. OFB (Output feedback): it generates\n"
                        "encrypted keystream blocks which are then XORed with PB to get CB.")},
    });
}

// Defined here, where Ui::CTabConfSetting is a complete type, because the unique_ptr's deleter
// needs the full type.
CTabConfSetting::~CTabConfSetting() = default;
