#pragma once

#include <QString>

// The texts of the About dialog.

// "Quillvane Lite 1.3.112 (RELEASE Build Oct 20 2024)".
QString AboutVersionLine();
// "Linux/x86_64 - GUI Version.": the running system and architecture.
QString AboutPlatformLine();
// The information text: what the program is, the versions of the libraries
// it has loaded (read from them at run time), and its licence. Lines end in '\n'.
QString AboutInformation();

// The addresses the dialog shows.
inline const QString kWebSiteAddress = QStringLiteral("https://quillvane.example.org");
inline const QString kDownloadAddress = QStringLiteral("https://quillvane.example.org/download");
inline const QString kDonationAddress = QStringLiteral("https://quillvane.example.org/donate");
