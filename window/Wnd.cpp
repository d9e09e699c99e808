/*
 * Dispatches messages to CWnd objects through chained message maps, and wraps the window backend's
 * calls for the native window a CWnd is attached to. Sent messages run at once through
 * DeliverMessage. Posted ones go into a shared PostChannel whose queue is drained one message per
 * scheduled call on the window's thread, so posters can outlive the object. Attach and Detach bind
 * the object to a native window, point the channel at it, and keep parent and control lists so
 * that detaching a dialog also detaches its controls' objects. Dispatch records the running
 * message in a thread-local so that Default() can hand it to the default processing.
 */
#include "window/Wnd.h"

#include <algorithm>
#include <deque>
#include <mutex>
#include <utility>

#include "window/ExceptionReport.h"
#include "window/Menu.h"
#include "window/WinApp.h"
#include "window/WindowBackend.h"

// What posters of one window object share with it. target is set while the object is attached to
// a window; it is written and read on the window's thread only, but under the lock so that posting
// threads see it. A drain of the queue is scheduled while messages wait, and holds the channel.
struct PostChannel : std::enable_shared_from_this<PostChannel> {
    // The mutex guards all three fields below, both for posting threads and for the window's
    // thread.
    std::mutex mutex;
    CWnd* target = nullptr;
    std::deque<Message> queue;
    // While a drain is scheduled this points at the channel itself. That self-reference keeps the
    // channel alive after the CWnd and every poster let it go. DrainOne moves it out once the
    // queue is empty.
    std::shared_ptr<PostChannel> pendingDrain;
};

namespace {

// Delivers the oldest waiting message, after scheduling the next one, so that messages keep their
// order even when a handler runs a modal loop of its own.
void DrainOne(void* context) {
    // The raw pointer stays valid because pendingDrain holds the channel until this call takes the
    // reference.
    auto* channel = static_cast<PostChannel*>(context);
    // keepAlive receives the self-reference and is destroyed at the end of the function, after the
    // lock has been released, so the mutex is never destroyed while it is held.
    std::shared_ptr<PostChannel> keepAlive;
    CWnd* target = nullptr;
    Message message;
    {
        std::lock_guard<std::mutex> lock(channel->mutex);
        target = channel->target;
        if (target && !channel->queue.empty()) {
            message = channel->queue.front();
            channel->queue.pop_front();
        } else {
            // A detached channel delivers nothing, and everything still waiting is dropped.
            target = nullptr;
            channel->queue.clear();
        }
        // When the next drain cannot be scheduled the rest is dropped, so that a later post
        // schedules afresh instead of waiting behind a drain that never comes.
        if (!channel->queue.empty() && !window_backend::QueueOnWindowThread(&DrainOne, channel)) {
            channel->queue.clear();
        }
        // With the queue empty no drain remains scheduled, so the self-reference is released. The
        // next PostToChannel then finds pendingDrain null and schedules afresh.
        if (channel->queue.empty()) {
            keepAlive = std::move(channel->pendingDrain);
        }
    }
    if (target) {
        // Delivery runs outside the lock, so a handler that posts to this channel again or
        // detaches the window does not block on the mutex.
        DeliverMessage(*target, message);
    }
}

// Returns false for a null channel (a default-constructed poster), a detached channel, or when no
// drain can be scheduled. Only the first post into an idle channel schedules a drain. For example,
// three posts made before the window thread runs give one DrainOne, which delivers the first
// message and reschedules itself twice.
bool PostToChannel(const std::shared_ptr<PostChannel>& channel, const Message& message) {
    if (!channel) {
        return false;
    }
    std::lock_guard<std::mutex> lock(channel->mutex);
    if (!channel->target) {
        return false;
    }
    if (!channel->pendingDrain) {
        // The drain is scheduled while the lock is held. DrainOne takes the same lock, so it
        // cannot see the queue before the message below is in it.
        if (!window_backend::QueueOnWindowThread(&DrainOne, channel.get())) {
            return false;
        }
        channel->pendingDrain = channel;
    }
    channel->queue.push_back(message);
    return true;
}

// Changing the target clears the queue, so messages posted for an earlier attachment never reach a
// new one, nor arrive after Detach.
void SetChannelTarget(PostChannel& channel, CWnd* target) {
    std::lock_guard<std::mutex> lock(channel.mutex);
    channel.target = target;
    channel.queue.clear();
}

// The message whose handler is running on this thread, for Default().
thread_local const Message* g_currentMessage = nullptr;

// Restores the outer message on every exit, even when the handler throws. A SendMessage nested
// inside a handler therefore leaves Default() pointing at the outer handler's message afterwards.
class CurrentMessageScope {
  public:
    explicit CurrentMessageScope(const Message& message)
        : m_outer(std::exchange(g_currentMessage, &message)) {}
    ~CurrentMessageScope() { g_currentMessage = m_outer; }
    CurrentMessageScope(const CurrentMessageScope&) = delete;
    CurrentMessageScope& operator=(const CurrentMessageScope&) = delete;

  private:
    const Message* m_outer;
};

// Other messages match on the id alone. A command also needs both its control id and its
// notification code to equal the entry's.
bool Matches(const MessageMapEntry& entry, const Message& message) {
    if (entry.message != message.id) {
        return false;
    }
    if (message.id != wm::command) {
        return true;
    }
    return entry.id == CommandIdOf(message) && entry.code == CommandCodeOf(message);
}

// Holds only the terminator, so the entry loop in WindowProc stops at once for CWnd's own map.
constexpr MessageMapEntry kNoEntries[] = {{0, 0, 0, nullptr}};

}  // namespace

bool MessagePoster::Post(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) const {
    return PostToChannel(m_channel, Message{message, wParam, lParam});
}

// Any exception from dispatch is reported against the owning dialog and becomes the result 0, so
// it never reaches the backend's caller.
std::intptr_t DeliverMessage(CWnd& target, const Message& message) {
    try {
        return target.WindowProc(message);
    } catch (...) {
        ReportException(std::current_exception(), target.DialogHandle());
        return 0;
    }
}

CWnd::CWnd() : m_postChannel(std::make_shared<PostChannel>()) {}

CWnd::~CWnd() {
    Detach();
}

const MessageMap* CWnd::GetThisMessageMap() {
    static constexpr MessageMap map{nullptr, kNoEntries};
    return &map;
}

const MessageMap* CWnd::GetMessageMap() const {
    return GetThisMessageMap();
}

// Searches the most derived map first, then each base map in turn, and runs the first matching
// entry. For example, a derived map with no timer entry lets a timer message fall through to a
// base map that has one.
std::intptr_t CWnd::WindowProc(const Message& message) {
    for (const MessageMap* map = GetMessageMap(); map != nullptr;
         map = map->base ? map->base() : nullptr) {
        for (const MessageMapEntry* entry = map->entries; entry->handler != nullptr; ++entry) {
            if (Matches(*entry, message)) {
                CurrentMessageScope scope(message);
                return entry->handler(*this, message);
            }
        }
    }
    return DefWindowProc(message);
}

// Outside any handler g_currentMessage is null and the result is 0.
std::intptr_t CWnd::Default() {
    return g_currentMessage ? DefWindowProc(*g_currentMessage) : 0;
}

std::intptr_t CWnd::DefWindowProc(const Message& message) {
    // A colour request of a control goes back to the control's own map first.
    if (message.id == wm::ctlColorStatic && message.window && message.window != this) {
        const Message reflected{wm::reflectedCtlColor, ctlColorStaticKind, 0, message.window,
                                message.dc};
        if (const std::intptr_t brush = message.window->WindowProc(reflected)) {
            return brush;
        }
    }
    // Without a native window the result is 0.
    return m_hWnd ? window_backend::DefaultProcessing(m_hWnd, message) : 0;
}

// These handlers just run Default(), so they only do something when called during dispatch of
// their own message.
void CWnd::OnTimer(std::uintptr_t) {
    Default();
}

void CWnd::OnSysCommand(unsigned, std::intptr_t) {
    Default();
}

void CWnd::OnPaint() {
    Default();
}

IconHandle CWnd::OnQueryDragIcon() {
    return reinterpret_cast<IconHandle>(Default());
}

bool CWnd::OnSetCursor(CWnd*, unsigned, unsigned) {
    return Default() != 0;
}

std::intptr_t CWnd::SendMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) {
    return DeliverMessage(*this, Message{message, wParam, lParam});
}

bool CWnd::PostMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) const {
    return PostToChannel(m_postChannel, Message{message, wParam, lParam});
}

void CWnd::SetWindowText(const std::string& text) {
    if (m_hWnd) {
        window_backend::SetText(m_hWnd, text);
    }
}

std::string CWnd::GetWindowText() const {
    return m_hWnd ? window_backend::Text(m_hWnd) : std::string();
}

// The state is read before it is changed, so true means the window was disabled. With no window
// the result is false.
bool CWnd::EnableWindow(bool enable) {
    if (!m_hWnd) {
        return false;
    }
    const bool wasDisabled = !window_backend::IsEnabled(m_hWnd);
    window_backend::Enable(m_hWnd, enable);
    return wasDisabled;
}

bool CWnd::IsWindowEnabled() const {
    return m_hWnd && window_backend::IsEnabled(m_hWnd);
}

bool CWnd::IsIconic() const {
    return m_hWnd && window_backend::IsMinimised(m_hWnd);
}

// rect must not be null. It gets an empty rectangle when there is no window.
void CWnd::GetClientRect(CRect* rect) const {
    *rect = m_hWnd ? window_backend::ClientRect(m_hWnd) : CRect();
}

int CWnd::GetDlgCtrlID() const {
    return m_hWnd ? window_backend::ControlId(m_hWnd) : 0;
}

CWnd* CWnd::GetParent() const {
    const WindowHandle parent = m_hWnd ? window_backend::ParentWindow(m_hWnd) : nullptr;
    return parent ? window_backend::WindowObject(parent) : nullptr;
}

CRect CWnd::GetDlgItemRect(int id) const {
    const WindowHandle control = m_hWnd ? window_backend::FindControl(m_hWnd, id) : nullptr;
    return control ? window_backend::ControlRect(control) : CRect();
}

void CWnd::ShowWindow(bool show) {
    if (m_hWnd) window_backend::SetVisible(m_hWnd, show);
}

bool CWnd::IsWindowVisible() const {
    return m_hWnd && window_backend::IsVisible(m_hWnd);
}

void CWnd::MoveDlgItem(int id, const CRect& rect) {
    if (const WindowHandle control = m_hWnd ? window_backend::FindControl(m_hWnd, id) : nullptr) {
        window_backend::PlaceControl(control, rect);
    }
}

int CWnd::GetDlgItemTextHeight(int id, int width) const {
    const WindowHandle control = m_hWnd ? window_backend::FindControl(m_hWnd, id) : nullptr;
    return control ? window_backend::WrappedTextHeight(control, width) : 0;
}

void CWnd::SetClientSize(int width, int height) {
    if (m_hWnd) {
        window_backend::SetClientSize(m_hWnd, width, height);
    }
}

void CWnd::Invalidate() {
    if (m_hWnd) {
        window_backend::Redraw(m_hWnd);
    }
}

// Returns the object already attached to the control if there is one. Otherwise it makes a plain
// CWnd, owned by m_itemObjects and attached as a control, which lives until Detach or until
// SubclassDlgItem replaces it.
CWnd* CWnd::GetDlgItem(int id) const {
    const WindowHandle control = m_hWnd ? window_backend::FindControl(m_hWnd, id) : nullptr;
    if (!control) {
        return nullptr;
    }
    if (CWnd* object = window_backend::WindowObject(control)) {
        return object;
    }
    auto& item = m_itemObjects.emplace_back(std::make_unique<CWnd>());
    item->AttachToControl(control, const_cast<CWnd*>(this));
    return item.get();
}

void CWnd::SetDlgItemText(int id, const std::string& text) {
    if (CWnd* item = GetDlgItem(id)) {
        item->SetWindowText(text);
    }
}

// Returns id when the backend starts the timer, and 0 when there is no window or starting fails.
std::uintptr_t CWnd::SetTimer(std::uintptr_t id, unsigned elapse, std::nullptr_t) {
    if (!m_hWnd) {
        return 0;
    }
    return window_backend::StartTimer(m_hWnd, id, elapse) ? id : 0;
}

bool CWnd::KillTimer(std::uintptr_t id) {
    return m_hWnd && window_backend::StopTimer(m_hWnd, id);
}

int CWnd::MessageBox(const std::string& text, const std::string& caption, MessageBoxButtons buttons,
                     MessageBoxIcon icon) {
    // The owner is DialogHandle(), so a box opened from a control's object belongs to that
    // control's dialog.
    const std::string shownCaption =
        caption.empty() && AfxGetApp() ? AfxGetApp()->m_pszAppName : caption;
    return window_backend::ShowMessageBox(DialogHandle(), text, shownCaption, buttons, icon);
}

IconHandle CWnd::SetIcon(IconHandle icon, bool bigIcon) {
    // Index 1 holds the big icon. Both icons are always passed on together, so setting one keeps
    // the other.
    const IconHandle previous = std::exchange(m_icons[bigIcon ? 1 : 0], icon);
    if (m_hWnd) {
        window_backend::SetIcons(m_hWnd, m_icons[0], m_icons[1]);
    }
    return previous;
}

CMenu* CWnd::GetSystemMenu(bool revert) {
    // Controls' objects and objects without a window get null. The CMenu is created once and
    // reused until revert or Detach resets it.
    if (!m_hWnd || m_attachedTo) {
        return nullptr;
    }
    if (revert) {
        window_backend::ResetSystemMenu(m_hWnd);
        m_systemMenu.reset();
        return nullptr;
    }
    if (!m_systemMenu) {
        m_systemMenu = std::make_unique<CMenu>(m_hWnd);
    }
    return m_systemMenu.get();
}

// Calling this again for the same control with this object returns true without change. Another
// object on the control is detached first, and destroyed if GetDlgItem made it. This object then
// leaves any earlier attachment before attaching.
bool CWnd::SubclassDlgItem(int id, CWnd* parent) {
    const WindowHandle control =
        parent && parent->m_hWnd ? window_backend::FindControl(parent->m_hWnd, id) : nullptr;
    if (!control) {
        return false;
    }
    if (CWnd* previous = window_backend::WindowObject(control)) {
        if (previous == this) {
            return true;
        }
        previous->Detach();
        std::erase_if(parent->m_itemObjects, [previous](const std::unique_ptr<CWnd>& item) {
            return item.get() == previous;
        });
    }
    Detach();
    AttachToControl(control, parent);
    return true;
}

// Registers this object on the native window so that WindowObject finds it. Retargeting the
// channel drops anything queued before.
void CWnd::Attach(WindowHandle window) {
    m_hWnd = window;
    window_backend::SetWindowObject(window, this);
    SetChannelTarget(*m_postChannel, this);
}

void CWnd::AttachToControl(WindowHandle control, CWnd* parent) {
    Attach(control);
    m_attachedTo = parent;
    parent->m_attachedControls.push_back(this);
}

void CWnd::ReleaseFromParent() {
    if (m_attachedTo) {
        std::erase(m_attachedTo->m_attachedControls, this);
        m_attachedTo = nullptr;
    }
}

// Leaves the parent's list first. The control list is then swapped out empty, so the children's
// own Detach calls cannot change it while it is walked.
void CWnd::Detach() {
    ReleaseFromParent();
    for (CWnd* control : std::exchange(m_attachedControls, {})) {
        // Clearing the link first keeps the child's ReleaseFromParent away from this window's
        // list.
        control->m_attachedTo = nullptr;
        control->Detach();
    }
    // GetDlgItem's objects were registered as attached controls, so the loop above has already
    // detached them before they are destroyed here.
    m_itemObjects.clear();
    m_systemMenu.reset();
    SetChannelTarget(*m_postChannel, nullptr);
    if (m_hWnd) {
        window_backend::SetWindowObject(m_hWnd, nullptr);
        m_hWnd = nullptr;
    }
}
