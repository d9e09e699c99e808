// The window system as the framework's window classes use it: the functions each backend
// (framework/gtk, framework/win32) implements, and the two the framework offers its backend.
// Backend sources include this header and their platform's headers, never the public class
// headers (Wnd.h, Dialog.h, Controls.h, Menu.h, WinApp.h, resources/Resources.h), whose member
// names windows.h would turn into macros.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "window/Cursor.h"
#include "window/DC.h"
#include "window/FileDialog.h"
#include "window/MessageBox.h"
#include "window/Messages.h"
#include "window/WindowTypes.h"

namespace window_backend {

bool Initialise(const char* programName);

// The program's resources: null or empty when there is no such resource.
IconHandle LoadIconResource(unsigned id);  // loaded once, kept for the whole run
std::string LoadStringResource(unsigned id);

// Dialogs. A dialog is made hidden from the program's dialog template templateId, with its
// controls in template order; object receives its messages. Null when there is no such template.
// Throws std::runtime_error when the template holds a control the backend cannot make.
WindowHandle CreateDialogWindow(unsigned templateId, WindowHandle owner, CWnd* object);
void DestroyDialogWindow(WindowHandle dialog);
CRect MapDialogUnits(WindowHandle dialog, const CRect& dialogUnits);
// Places the dialog (centred over owner, or on the work area) and shows it; modal to owner.
void ShowDialog(WindowHandle dialog, WindowHandle owner);
// Places the dialog beside owner and shows it without taking the focus from owner, which stays
// usable: a window the user watches while working in owner.
void ShowDialogBeside(WindowHandle dialog, WindowHandle owner);
// Hides a dialog or control, or shows it again where it was (a dialog without taking the focus).
void SetVisible(WindowHandle window, bool visible);
bool IsVisible(WindowHandle window);
void FocusFirstTabStop(WindowHandle dialog);
// Runs the dialog's modal loop until EndModalLoop.
void RunModalLoop(WindowHandle dialog);
void EndModalLoop(WindowHandle dialog);
void ActivateWindow(WindowHandle window);

// Dialogs and controls alike.
void SetWindowObject(WindowHandle window, CWnd* object);
CWnd* WindowObject(WindowHandle window);
WindowHandle FindControl(WindowHandle dialog, int id);
WindowHandle ParentWindow(WindowHandle window);  // a control's dialog, a dialog's owner
int ControlId(WindowHandle window);
void SetText(WindowHandle window, const std::string& text);
std::string Text(WindowHandle window);
void Enable(WindowHandle window, bool enable);
bool IsEnabled(WindowHandle window);
bool IsMinimised(WindowHandle window);
CRect ClientRect(WindowHandle window);
// A control's rectangle in its dialog's client area.
CRect ControlRect(WindowHandle control);
// Moves and sizes a control to rect of its dialog's client area.
void PlaceControl(WindowHandle control, const CRect& rect);
// Gives a dialog a client area of that size, its frame around it.
void SetClientSize(WindowHandle dialog, int width, int height);
// The height in pixels a static control's text takes, broken into lines as the control breaks
// them, at width pixels.
int WrappedTextHeight(WindowHandle control, int width);
// Has the window painted again soon.
void Redraw(WindowHandle window);
void SetIcons(WindowHandle dialog, IconHandle smallIcon, IconHandle bigIcon);

// Progress bars: position within lower..upper.
void SetProgressPosition(WindowHandle bar, int lower, int upper, int position);

// Drop-down lists.
int ComboAddItem(WindowHandle combo, const std::string& text);
int ComboSelect(WindowHandle combo, int index);
int ComboSelection(WindowHandle combo);
int ComboCount(WindowHandle combo);
bool ComboItemText(WindowHandle combo, int index, std::string& text);

// The system menu; flags as MenuFlag numbers them.
bool AppendSystemMenuEntry(WindowHandle dialog, unsigned flags, unsigned id,
                           const std::string& text);
void ResetSystemMenu(WindowHandle dialog);

// Timers and posted work, delivered on the window system's thread.
// False when the system has no timer to give.
bool StartTimer(WindowHandle window, std::uintptr_t id, unsigned milliseconds);
bool StopTimer(WindowHandle window, std::uintptr_t id);
// Callable from any thread; run comes later on the window system's thread, never at once.
// False when the work could not be queued (the system's queue is full): run never comes.
bool QueueOnWindowThread(void (*run)(void* context), void* context);

// What the system does with a message no handler took.
std::intptr_t DefaultProcessing(WindowHandle window, const Message& message);

int ShowMessageBox(WindowHandle owner, const std::string& text, const std::string& caption,
                   MessageBoxButtons buttons, MessageBoxIcon icon);

// The platform's save dialog, modal to owner (none when null), which asks before replacing a file
// it names and adds the pattern's extension where the platform does: the path as the dialog gives
// it, or nothing when the user cancels.
std::optional<std::string> ShowSaveFileDialog(WindowHandle owner, const SaveFileRequest& request);
bool PathExists(const std::string& path);

// Device contexts.
DeviceContextHandle BeginPaintContext(WindowHandle window);
void EndPaintContext(WindowHandle window, DeviceContextHandle dc);
ColorValue SetDeviceTextColor(DeviceContextHandle dc, ColorValue color);
ColorValue SetDeviceBkColor(DeviceContextHandle dc, ColorValue color);
BackgroundMode SetDeviceBkMode(DeviceContextHandle dc, BackgroundMode mode);
ColorValue DeviceTextColor(DeviceContextHandle dc);
ColorValue DeviceBkColor(DeviceContextHandle dc);
BackgroundMode DeviceBkMode(DeviceContextHandle dc);
bool DrawIconOnDevice(DeviceContextHandle dc, int x, int y, IconHandle icon);
// Painting as CDC documents it; rect is not empty.
void FillDeviceRect(DeviceContextHandle dc, const CRect& rect, ColorValue color);
ColorValue SetDevicePenColor(DeviceContextHandle dc, ColorValue color);
void MoveDevicePosition(DeviceContextHandle dc, int x, int y);
void DrawDeviceLine(DeviceContextHandle dc, int x, int y);
bool DrawDeviceText(DeviceContextHandle dc, int x, int y, const std::string& text);
CSize DeviceTextExtent(DeviceContextHandle dc, const std::string& text);
BrushHandle HollowBrush();

int SystemIconSize();
CursorHandle LoadSystemCursor(StandardCursor which);
void ShowCursorForRequest(CursorHandle cursor);

bool LaunchDefaultHandler(const std::string& address);

}  // namespace window_backend

// Offered by the framework to its backend. Runs message through target's message map; an
// exception escaping the handler is reported in a message box and the caller goes on.
std::intptr_t DeliverMessage(CWnd& target, const Message& message);

// The responder installed for message boxes; empty when the user answers them.
const MessageBoxResponder& InstalledMessageBoxResponder();
