// The statements of a dialog template as the resource compiler reads them: the control statements
// with their window class, their operands and the styles they imply, and a dialog's default style.
#pragma once

#include <cstdint>
#include <string_view>

#include "rc/StyleNames.h"

namespace resource_script {

inline constexpr std::uint32_t kChildAndVisible = Style("WS_CHILD") | Style("WS_VISIBLE");
// The combo box's type bits: CBS_SIMPLE, CBS_DROPDOWN or CBS_DROPDOWNLIST.
inline constexpr std::uint32_t kComboTypeMask = 0x3;

// The control statements: their class and the styles they imply besides child and visible,
// always and when the statement names no styles of its own.
enum class Operands { TextIdRect, IdRect, IconIdPosition, Control };

struct ControlStatement {
    std::string_view name;
    std::string_view windowClass;
    Operands operands;
    std::uint32_t impliedStyle;
    std::uint32_t impliedWithoutStyle;
};

inline constexpr ControlStatement kControlStatements[] = {
    {"DEFPUSHBUTTON", "Button", Operands::TextIdRect,
     Style("BS_DEFPUSHBUTTON") | Style("WS_TABSTOP"), 0},
    {"PUSHBUTTON", "Button", Operands::TextIdRect, Style("BS_PUSHBUTTON") | Style("WS_TABSTOP"), 0},
    {"GROUPBOX", "Button", Operands::TextIdRect, Style("BS_GROUPBOX"), 0},
    {"LTEXT", "Static", Operands::TextIdRect, Style("SS_LEFT") | Style("WS_GROUP"), 0},
    {"ICON", "Static", Operands::IconIdPosition, Style("SS_ICON"), 0},
    {"COMBOBOX", "ComboBox", Operands::IdRect, 0, Style("CBS_SIMPLE") | Style("WS_TABSTOP")},
    {"CONTROL", "", Operands::Control, 0, 0},
};

// The predefined window classes, spelled as Windows spells them.
inline constexpr std::string_view kWindowClasses[] = {"Button",  "Edit",      "Static",
                                                      "ListBox", "ScrollBar", "ComboBox"};

inline constexpr std::uint32_t kDefaultDialogStyle =
    Style("WS_POPUP") | Style("WS_BORDER") | Style("WS_SYSMENU");

}  // namespace resource_script
