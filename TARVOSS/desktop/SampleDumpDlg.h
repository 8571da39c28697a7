// The sample dump dialog: picks one or two WAVE files and a text file, and writes the samples
// of m frames out of every n as comma-separated text through writeSampleDump.
#pragma once

#include "PathBuffer.h"
#include "ResourceDialog.h"

#include <QString>

#include <cstdint>

namespace tarvoss {

class SampleDumpDlg final : public ResourceDialog {
    Q_OBJECT

public:
    explicit SampleDumpDlg(DialogServices& services, QWidget* parent = nullptr);

    // The fields, in the order of the data exchange. Every opening starts from these values.
    QString m_strFirstFile;            // required
    std::uint32_t m_nEveryNth = 1000;  // n: length of each block of frames
    std::uint32_t m_nOutputCount = 50; // m: frames written from the start of each block
    QString m_strSecondFile;           // optional
    QString m_strDumpFile;             // required

    // The chooser's file name field and folder, shared by the three file buttons and by every
    // opening of the dialog for the whole run of the program: the chooser opens in the folder
    // of the file chosen last. The folder starts as the temporary folder.
    static inline PathBuffer s_szPickFile;
    static inline PathBuffer s_szPickDir{temporaryFolder()};

    // The file buttons: PickFile for their member, then all members into the controls,
    // whatever the chooser's outcome. The fields are not read first.
    void OnFirstFile();
    void OnSecondFile();
    void OnOutputFile();
    // OK and Enter: reads the fields, checks them and writes the dump; closes the dialog only
    // after a complete dump, and then through the accept path.
    void WriteSamples();
    void OnOK() override { WriteSamples(); }

    // The chooser over s_szPickFile and s_szPickDir, starting from the member's path; sets the
    // member and the folder when a file is chosen. False when nothing was chosen.
    bool PickFile(QString& member);

protected:
    void doDataExchange(DataExchange& exchange) override;
};

} // namespace tarvoss
