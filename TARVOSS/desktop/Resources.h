// The program's resource ids (dialogs, strings, icon, commands, controls) and its string table.
#pragma once

#include <QString>

namespace tarvoss::ids {

inline constexpr int aboutDialog = 100;
inline constexpr int aboutString = 101; // "&About Tarvoss..."
inline constexpr int mainDialog = 102;
inline constexpr int programIcon = 128;
inline constexpr int sampleDumpDialog = 129;

// System-menu commands. The low 4 bits of a command id are ignored when it is recognised.
inline constexpr unsigned aboutCommand = 0x0010;
inline constexpr unsigned closeCommand = 0xF060;

namespace tarvossDlg {
inline constexpr int soundFileButton = 1000;
inline constexpr int soundFileEdit = 1001;
inline constexpr int statusEdit = 1004;
inline constexpr int exitButton = 1005;
inline constexpr int transformButton = 1006;
inline constexpr int linearRadio = 1007; // first of the kind group
inline constexpr int tarvossRadio = 1009;
inline constexpr int outputSamplesButton = 1015;
inline constexpr int sampleWindowEdit = 1016;
inline constexpr int adjusterWindowEdit = 1017;
inline constexpr int samplesBetweenSwitchesEdit = 1018;
inline constexpr int multiplyFactorEdit = 1019;
inline constexpr int outputFileLabel = 1020;
inline constexpr int firstCurveRadio = 1021; // curves 0..4 are 1021..1025
inline constexpr int putGetDelayEdit = 1026;
inline constexpr int lookaheadWindowEdit = 1027;
inline constexpr int pctChangeEdit = 1028;
inline constexpr int helpButton = 57670;
} // namespace tarvossDlg

namespace sampleDumpDlg {
inline constexpr int okButton = 1;
inline constexpr int cancelButton = 2;
inline constexpr int secondFileButton = 1010;
inline constexpr int outputFileButton = 1011;
inline constexpr int secondFileEdit = 1012;
inline constexpr int dumpFileEdit = 1013;
inline constexpr int everyNthEdit = 1014;
inline constexpr int outputCountEdit = 1015;
inline constexpr int firstFileButton = 1016;
inline constexpr int firstFileEdit = 1017;
} // namespace sampleDumpDlg

namespace aboutDlg {
inline constexpr int okButton = 1;
} // namespace aboutDlg

} // namespace tarvoss::ids

namespace tarvoss {

// The text of a string resource; empty for an id the table does not hold.
QString loadString(int id);

} // namespace tarvoss
