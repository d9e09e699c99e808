/*
 * Forwards each appended entry to the backend's system menu of the stored window.
 */
#include "window/Menu.h"

#include "window/WindowBackend.h"

bool CMenu::AppendMenu(MenuFlag flag, unsigned id, const std::string& text) {
    return window_backend::AppendSystemMenuEntry(m_window, static_cast<unsigned>(flag), id, text);
}
