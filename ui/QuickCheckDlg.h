// CQuickCheckDlg: the quick check's window, template IDD_QUICK_CHECK, beside the main dialog. It
// runs the check on a worker thread and follows it: what the check does (the card taken off its
// mount point, an interrupted earlier check put back), the bytes moved against what a check
// typically moves with a bar, and at the end its report: what the card is, what became of the
// places written and whether the card is mounted again. Closing it only hides it; the check goes
// on and the main dialog brings it back.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/quick/CardQuickCheck.h"
#include "window/Controls.h"
#include "window/Dialog.h"

// How the program reaches the cards it quick-checks: the check itself, and whether an interrupted
// check of a card still waits to be put back (then nothing else may write it first).
struct QuickCheckAccess {
    std::function<CardQuickCheckOutcome(const std::string& mountPoint,
                                        CardQuickCheckListener& listener)>
        check;
    std::function<bool(const std::string& mountPoint)> interrupted;
};

class CQuickCheckDlg : public CDialog {
  public:
    // Checks the card mounted at mountPoint, telling listener as it goes.
    using Checker = decltype(QuickCheckAccess::check);

    explicit CQuickCheckDlg(CWnd* parent);
    ~CQuickCheckDlg() override;

    // Starts checking the card at mountPoint in a window created beside the parent. False when
    // the window or the worker could not be made (the check did not start).
    bool Start(const std::string& mountPoint, Checker check);
    // Whether the check still runs (the card may be off its mount point): the program must wait.
    bool Running() const;
    // The report's lines once the check has ended; empty before.
    const std::string& ReportText() const { return m_reportText; }

  protected:
    bool OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    void OnTimer(std::uintptr_t id);

    DECLARE_MESSAGE_MAP()

  private:
    struct Shared;

    void ShowProgress();
    void ShowReport();
    // Stacks the answer at the height it takes, the progress row while the check runs, and the
    // button, and fits the window's height to them.
    void LayOut();

    struct TemplatePlaces {
        CRect answer, progressText, progress, close;
        int bottomMargin = 0;
    };
    TemplatePlaces m_template;
    std::string m_mountPoint;
    // What the worker and the window share: the worker outlives a window gone meanwhile.
    std::shared_ptr<Shared> m_shared;
    CProgressCtrl m_progress;
    std::string m_answerShown;
    std::string m_reportText;
    bool m_ended = false;
};
