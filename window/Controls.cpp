/*
 * Forwards the combo box and progress bar calls to the window backend; while a control is not
 * bound to a window each returns error, or 0 items. The progress bar keeps its range and position
 * itself, so values set before binding are kept and passed on by later calls.
 */
#include "window/Controls.h"

#include "window/WindowBackend.h"

int CComboBox::AddString(const std::string& text) {
    return m_hWnd ? window_backend::ComboAddItem(m_hWnd, text) : error;
}

int CComboBox::SetCurSel(int index) {
    return m_hWnd ? window_backend::ComboSelect(m_hWnd, index) : error;
}

int CComboBox::GetCurSel() const {
    return m_hWnd ? window_backend::ComboSelection(m_hWnd) : error;
}

int CComboBox::GetLBText(int index, std::string& text) const {
    if (!m_hWnd || !window_backend::ComboItemText(m_hWnd, index, text)) {
        return error;
    }
    return static_cast<int>(text.size());
}

int CComboBox::GetCount() const {
    return m_hWnd ? window_backend::ComboCount(m_hWnd) : 0;
}

void CProgressCtrl::SetRange32(int lower, int upper) {
    m_lower = lower;
    // An upper bound not above lower becomes lower + 1: SetRange32(5, 5) gives 5..6.
    m_upper = upper > lower ? upper : lower + 1;
    // Clamps the kept position into the new range.
    SetPos(m_position);
}

void CProgressCtrl::SetPos(int position) {
    m_position = position < m_lower ? m_lower : position > m_upper ? m_upper : position;
    if (m_hWnd) window_backend::SetProgressPosition(m_hWnd, m_lower, m_upper, m_position);
}
