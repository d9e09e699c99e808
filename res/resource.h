// Numbers of the program's resources and of the controls on its dialogs. Read by the C++ code,
// by the resource compiler and by the resource script reader on platforms without one.
#pragma once

// Resources.
#define IDD_ABOUT 100
#define IDS_ABOUT_MENU 101
#define IDD_MAIN 102
#define IDD_REPORT 103
#define IDS_REPORT_MENU 104
#define IDD_QUICK_CHECK 105
#define IDS_QUICK_CHECK_MENU 106
#define IDI_APP 128

// Controls of IDD_MAIN. The write button is the dialog's OK button.
#define IDC_STATUS 1000
#define IDC_VERIFY 1002
#define IDC_DRIVES 1004
#define IDC_LINK 1005

// Controls of IDD_REPORT. The map and the speed chart are painted inside their group boxes.
#define IDC_REPORT_VERDICT 1010
#define IDC_REPORT_FINDINGS 1011
#define IDC_REPORT_MAP 1012
#define IDC_REPORT_CHART 1013
#define IDC_REPORT_SAVE 1014
#define IDC_REPORT_IOPS 1015
// The progress row while the test runs: the running pass in words, and its bar.
#define IDC_REPORT_PROGRESS_TEXT 1016
#define IDC_REPORT_PROGRESS 1017

// Controls of IDD_QUICK_CHECK: what the check does and then its answer, how far it has come.
#define IDC_QUICK_ANSWER 1020
#define IDC_QUICK_PROGRESS_TEXT 1021
#define IDC_QUICK_PROGRESS 1022

// The About, report and quick check entries of the main dialog's system menu.
#define IDM_ABOUT 0x0010
#define IDM_REPORT 0x0020
#define IDM_QUICK_CHECK 0x0030

// The main dialog's status refresh timer.
#define TIMER_STATUS 1000

// Windows' own numbers, for builds that do not include its headers.
#ifndef IDOK
#define IDOK 1
#endif
#ifndef IDC_STATIC
#define IDC_STATIC (-1)
#endif
