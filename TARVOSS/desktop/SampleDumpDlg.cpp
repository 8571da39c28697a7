// The sample dump dialog (dialog resource 129).
#include "SampleDumpDlg.h"

#include "DataExchange.h"
#include "FileChooser.h"
#include "Resources.h"
#include "SampleDump.h"

#include <QPushButton>

namespace tarvoss {

namespace dump = ids::sampleDumpDlg;

// Collects up to two input paths, an output path and two numbers, and hands them to
// writeSampleDump when OK is pressed. The constructor builds the controls, wires the buttons and
// fills the fields; from then on doDataExchange is the one mapping between members and controls,
// run by updateData(true) to read the controls and by updateData(false) to fill them. The file
// buttons change a single member through PickFile and refill the controls, while WriteSamples
// reads the controls first. PickFile works on static buffers, so its folder outlives each dialog
// object.
SampleDumpDlg::SampleDumpDlg(DialogServices& services, QWidget* parent)
    : ResourceDialog(services, QStringLiteral("Output Wav File Samples"), 318, 145, parent) {
    setObjectName(QStringLiteral("dialog%1").arg(ids::sampleDumpDialog));
    const EditStyle number{.digitsOnly = true, .rightAligned = true};
    QPushButton* ok = addPushButton(dump::okButton, QStringLiteral("OK"), {197, 124, 50, 14}, true);
    QPushButton* cancel =
        addPushButton(dump::cancelButton, QStringLiteral("Cancel"), {261, 124, 50, 14});
    QPushButton* second =
        addPushButton(dump::secondFileButton, QStringLiteral("Second File..."), {7, 27, 50, 14});
    QPushButton* output =
        addPushButton(dump::outputFileButton, QStringLiteral("Output File..."), {7, 47, 50, 14});
    addEdit(dump::secondFileEdit, {71, 27, 240, 14});
    addEdit(dump::dumpFileEdit, {71, 47, 240, 14});
    addLabel(staticId, QStringLiteral("For every nth sample:"), {7, 79, 74, 8});
    addLabel(staticId, QStringLiteral("output m samples:"), {7, 98, 68, 8});
    addEdit(dump::everyNthEdit, {91, 74, 40, 14}, number);
    addEdit(dump::outputCountEdit, {91, 92, 40, 14}, number);
    QPushButton* first =
        addPushButton(dump::firstFileButton, QStringLiteral("First File..."), {7, 7, 50, 14});
    addEdit(dump::firstFileEdit, {71, 7, 240, 14});

    connect(ok, &QPushButton::clicked, this, [this] { WriteSamples(); });
    connect(cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
    connect(first, &QPushButton::clicked, this, [this] { OnFirstFile(); });
    connect(second, &QPushButton::clicked, this, [this] { OnSecondFile(); });
    connect(output, &QPushButton::clicked, this, [this] { OnOutputFile(); });

    // Comes after the edits are created, since it fills them with the members' initial values,
    // such as 1000 and 50 for the two numbers.
    updateData(false);
}

void SampleDumpDlg::doDataExchange(DataExchange& exchange) {
    exchange.text(dump::firstFileEdit, m_strFirstFile);
    exchange.number(dump::everyNthEdit, m_nEveryNth);
    exchange.number(dump::outputCountEdit, m_nOutputCount);
    exchange.text(dump::secondFileEdit, m_strSecondFile);
    exchange.text(dump::dumpFileEdit, m_strDumpFile);
}

bool SampleDumpDlg::PickFile(QString& member) {
    // The member's path replaces whatever file another button left in the shared buffer, so each
    // button starts from its own file.
    s_szPickFile.assignCut(PathBuffer::encode(member));
    // A folder kept from an earlier choice wins; the sound folder is used only when there is none.
    if (s_szPickDir.empty()) {
        s_szPickDir.assignCut(soundFolder());
    }
    FileChooserRequest request;
    request.title = QStringLiteral("Open Sound File");
    // "*" rather than "*.*": here a file name need not contain a dot.
    request.filters = {
        {QStringLiteral("Wave and Text Files"), {QStringLiteral("*.wav"), QStringLiteral("*.txt")}},
        {QStringLiteral("All Files"), {QStringLiteral("*")}}};
    request.selectedFilter = 0;
    // Every button, the output file's too, accepts only an existing file.
    request.mustExist = true;
    request.defaultExtension = QStringLiteral("wav");
    // Without a choice the member and the shared folder stay as they were, though s_szPickFile
    // already holds the member's old path.
    if (!chooseIntoBuffer(services(), this, request, s_szPickFile, s_szPickDir)) {
        return false;
    }
    // The folder is made from the chosen path by copying it whole and cutting off the file name.
    s_szPickDir = s_szPickFile;
    s_szPickDir.cutAtLastSeparator();
    member = s_szPickFile.toQString();
    return true;
}

void SampleDumpDlg::OnFirstFile() {
    PickFile(m_strFirstFile);
    updateData(false);
}

void SampleDumpDlg::OnSecondFile() {
    PickFile(m_strSecondFile);
    updateData(false);
}

void SampleDumpDlg::OnOutputFile() {
    PickFile(m_strDumpFile);
    updateData(false);
}

void SampleDumpDlg::WriteSamples() {
    // Everything below is taken from the members, so text typed into the controls has to be read
    // into them first.
    updateData(true);
    SampleDumpSettings settings;
    settings.firstFile = PathBuffer::encode(m_strFirstFile);
    settings.everyNth = m_nEveryNth;
    settings.outputCount = m_nOutputCount;
    settings.secondFile = PathBuffer::encode(m_strSecondFile);
    settings.dumpFile = PathBuffer::encode(m_strDumpFile);
    const SampleDumpResult result = writeSampleDump(settings, services().busyIndicator());
    // After a failure the dialog stays open with its fields intact, so that the entries can be
    // corrected and OK pressed again.
    if (result != SampleDumpResult::ok) {
        services().showMessage(this, QString::fromUtf8(sampleDumpMessage(result)));
        return;
    }
    // The base class is named explicitly because this class overrides OnOK to call WriteSamples;
    // an unqualified call would start the dump again, without end.
    ResourceDialog::OnOK();
}

} // namespace tarvoss
