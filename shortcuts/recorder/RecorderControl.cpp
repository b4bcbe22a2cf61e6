/*
 * Turns keyboard focus into a recording session. focusInEvent starts one, which pauses the
 * program's shortcuts, announces itself and installs a local event monitor. Monitored events go to
 * handleRecordingEvent, which, except for a release on the clear button, asks decideRecordingEvent
 * what to do and then clears, beeps, alerts or stores. A session ends through endRecording, which
 * undoes what startRecording set up; eventMonitor_ alone tells whether one is running. Outside a
 * session the text mirrors the stored shortcut and is refreshed when a change notification carries
 * this field's Name.
 */
#include "shortcuts/recorder/RecorderControl.h"

#include <QAction>
#include <QApplication>
#include <QFocusEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOptionFrame>
#include <QToolButton>

#include "base/MainQueue.h"
#include "platform/Alerts.h"
#include "platform/NotificationCenter.h"
#include "platform/Platform.h"
#include "platform/Sounds.h"
#include "shortcuts/CarbonGlobalShortcuts.h"
#include "shortcuts/Handlers.h"
#include "shortcuts/Localization.h"
#include "shortcuts/MainMenu.h"
#include "shortcuts/Utilities.h"

namespace drav::GlobalShortcuts {
namespace {

using platform::LocalEvent;
using Action = RecordingDecision::Action;

// Left mouse up, right mouse up and key down.
constexpr std::uint64_t recordingEventMask = 1044;
constexpr int controlHeight = 24;
// A click this close to the control still counts as inside it.
constexpr int clickMargin = 3;

// The user types combinations, not text: while recording the caret is not drawn.
class CaretStyle : public QProxyStyle {
public:
    // QProxyStyle takes ownership of its base style, so it gets a fresh instance of the
    // application's style rather than the shared one.
    CaretStyle() : QProxyStyle(QStyleFactory::create(QApplication::style()->name())) {}

    int pixelMetric(PixelMetric metric, const QStyleOption* option,
                    const QWidget* widget) const override {
        if (metric == PM_TextCursorWidth && caretHidden) return 0;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }

    bool caretHidden = false;
};

// The header knows the style only as a QProxyStyle. The cast holds because the constructor puts a
// CaretStyle into caretStyle_ and nothing replaces it.
CaretStyle& caretStyleOf(QProxyStyle& style) {
    return static_cast<CaretStyle&>(style);
}

// Fills the first "%@" only: "Used by %@" with "Copy" gives "Used by Copy". A format without the
// placeholder comes back unchanged.
std::string replacingPlaceholder(std::string format, const std::string& argument) {
    const auto at = format.find("%@");
    if (at != std::string::npos) format.replace(at, 2, argument);
    return format;
}

void postActiveStatus(bool isActive) {
    platform::notificationCenter().post(recorderActiveStatusDidChange, {{"isActive", isActive}});
}

}  // namespace

RecorderControl::RecorderControl(Name name, OnChange onChange, QWidget* parent)
    : QLineEdit(parent),
      onChange_(std::move(onChange)),
      shortcutName_(std::move(name)),
      caretStyle_(std::make_unique<CaretStyle>()) {
    setGeometry(0, 0, minimumWidth, controlHeight);
    // setStyle does not take ownership; caretStyle_ keeps the style alive for as long as the
    // widget uses it.
    setStyle(caretStyle_.get());
    setPlaceholderText(QString::fromStdString(localized("record_shortcut")));
    setAlignment(Qt::AlignCenter);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Text comes only from recording: no drops, no input method, no context menu (paste).
    setAcceptDrops(false);
    setAttribute(Qt::WA_InputMethodEnabled, false);
    setContextMenuPolicy(Qt::NoContextMenu);
    // textEdited reports user edits and the clear button, not setText, so refreshing the text from
    // the handler cannot call it again.
    connect(this, &QLineEdit::textEdited, this,
            [this](const QString& text) { textEditedByUser(text); });
    refreshStringValue();
    // Follows changes made elsewhere to the same shortcut. Names are compared by raw value, and a
    // notification without a Name under "name" is ignored.
    shortcutsNameChangeObserver_ = platform::notificationCenter().addObserver(
        shortcutByNameDidChange,
        [self = QPointer<RecorderControl>(this)](const auto& notification) {
            const auto found = notification.userInfo.find("name");
            if (!self || found == notification.userInfo.end()) return;
            const auto* name = std::any_cast<Name>(&found->second);
            if (name && name->rawValue() == self->shortcutName_.rawValue())
                self->refreshStringValue();
        });
    deferKeyViewEligibility();
}

RecorderControl::~RecorderControl() {
    // Never leave the program's shortcuts paused behind us.
    endRecording();
    // Members are destroyed before the QLineEdit base, so the widget must let go of the style
    // before caretStyle_ deletes it.
    setStyle(nullptr);
}

// A running recording goes on under the new Name, since accept and clearShortcut read
// shortcutName_ only when they store.
void RecorderControl::setShortcutName(const Name& name) {
    if (name.rawValue() == shortcutName_.rawValue()) return;
    shortcutName_ = name;
    refreshStringValue();
}

QSize RecorderControl::sizeHint() const {
    return {minimumWidth, QLineEdit::sizeHint().height()};
}

bool RecorderControl::event(QEvent* event) {
    switch (event->type()) {
        case QEvent::ShortcutOverride:
            // Window shortcuts (Ctrl+Q) must reach the recording, not fire.
            if (isRecording()) {
                event->accept();
                return true;
            }
            break;
        // Qt hands the window's activation changes down to its visible children.
        case QEvent::Show:
        case QEvent::WindowActivate:
            deferKeyViewEligibility();
            break;
        case QEvent::WindowDeactivate:
            endRecording();
            // Coming back to the window must not start a recording by itself; another field
            // keeps its focus.
            if (window()->focusWidget() == this) clearFocus();
            break;
        case QEvent::ParentChange:
            // The new parent may belong to another window, so a session does not survive the move.
            endRecording();
            deferKeyViewEligibility();
            break;
        default:
            break;
    }
    return QLineEdit::event(event);
}

void RecorderControl::focusInEvent(QFocusEvent* event) {
    QLineEdit::focusInEvent(event);
    // Focus can arrive while a session is already running; starting again would replace its
    // monitor and announce it twice.
    if (!isRecording()) startRecording();
}

void RecorderControl::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    endRecording();
}

void RecorderControl::paintEvent(QPaintEvent* event) {
    QLineEdit::paintEvent(event);
    // A centred line edit hides its placeholder while focused, for the caret's sake; ours has
    // no caret while recording and says what to do instead.
    if (!hasFocus() || !text().isEmpty()) return;
    QStyleOptionFrame option;
    initStyleOption(&option);
    // The style's own contents rectangle keeps the hint clear of the frame; a hint too long for it
    // is cut with an ellipsis on the right.
    const QRect contents = style()->subElementRect(QStyle::SE_LineEditContents, &option, this);
    QPainter painter(this);
    painter.setPen(palette().placeholderText().color());
    painter.drawText(contents, Qt::AlignCenter,
                     fontMetrics().elidedText(placeholderText(), Qt::ElideRight, contents.width()));
}

void RecorderControl::mouseReleaseEvent(QMouseEvent* event) {
    // The middle button would paste the selection.
    if (event->button() == Qt::MiddleButton) return;
    QLineEdit::mouseReleaseEvent(event);
}

// Takes the text from the stored shortcut, dropping whatever the field held. With nothing stored
// the text is empty, so the placeholder shows and the clear button goes.
void RecorderControl::refreshStringValue() {
    const auto shortcut = getShortcut(shortcutName_);
    setText(shortcut ? QString::fromStdString(shortcut->description()) : QString());
    showsCancelButton();
}

void RecorderControl::showsCancelButton() {
    setClearButtonEnabled(!text().isEmpty());
}

// isRecording() turns true only when eventMonitor_ is set near the end, so observers of the active
// status are told while it is still false. Each change made here has its reverse in endRecording;
// add new ones in pairs.
void RecorderControl::startRecording() {
    setPlaceholderText(QString::fromStdString(localized("press_shortcut")));
    showsCancelButton();
    caretStyleOf(*caretStyle_).caretHidden = true;
    update();
    setPaused(true);
    postActiveStatus(true);
    eventMonitor_ = std::make_unique<LocalEventMonitor>(
        recordingEventMask,
        [self = QPointer<RecorderControl>(this)](
            const LocalEvent& event) -> std::optional<LocalEvent> {
            if (self) return self->handleRecordingEvent(event);
            // Gone: nothing to record into, and the event was meant for it.
            return std::nullopt;
        });
    eventMonitor_->start();
}

void RecorderControl::endRecording() {
    // Makes repeated calls harmless: focus loss, window deactivation and the destructor may all
    // ask, but shortcuts are resumed and the status posted once per session.
    if (!isRecording()) return;
    // Dropped first, so that anything triggered by the steps below already sees the session as
    // over.
    eventMonitor_.reset();
    setPlaceholderText(QString::fromStdString(localized("record_shortcut")));
    showsCancelButton();
    caretStyleOf(*caretStyle_).caretHidden = false;
    update();
    setPaused(false);
    postActiveStatus(false);
}

// clearFocus normally ends the session through focusOutEvent, and the second call then does
// nothing; it matters when a session runs without the focus.
void RecorderControl::blur() {
    if (hasFocus()) clearFocus();
    endRecording();
}

// Regaining the focus starts a new session through focusInEvent. If the field still has the focus,
// nothing is restarted and the current session goes on.
void RecorderControl::focusAgain() {
    setFocus(Qt::OtherFocusReason);
}

// Focus starts a recording, so a field that took the focus just because its window appeared would
// record unasked. It refuses focus until the main queue runs the posted task, which makes it
// focusable by click and Tab again.
void RecorderControl::deferKeyViewEligibility() {
    setFocusPolicy(Qt::NoFocus);
    platform::mainQueue().post([self = QPointer<RecorderControl>(this)] {
        if (self) self->setFocusPolicy(Qt::StrongFocus);
    });
}

void RecorderControl::textEditedByUser(const QString& text) {
    // The clear button empties the field and reports it as an edit, so empty text means that the
    // shortcut is to be removed.
    if (text.isEmpty()) {
        clearShortcut();
        return;
    }
    // Typed, pasted or dropped text is no combination: show the stored one again.
    refreshStringValue();
}

// Expects the text to be empty already, because showsCancelButton decides by it. The callback gets
// nullopt, and the field ends up focused, ready to record a replacement.
void RecorderControl::clearShortcut() {
    setShortcut(std::nullopt, shortcutName_);
    if (onChange_) onChange_(std::nullopt);
    showsCancelButton();
    focusAgain();
}

// Returning the event lets it continue to the program; returning nullopt swallows it. An alert
// runs to its end inside the switch, before the event is let through or dropped.
std::optional<LocalEvent> RecorderControl::handleRecordingEvent(const LocalEvent& event) {
    // The press on the clear button started this recording; its release must still click it.
    if (isOnClearButton(event)) return event;
    const auto decision = decideRecordingEvent(event, recordingContext());
    switch (decision.action) {
        case Action::none:
            break;
        case Action::blur:
            blur();
            break;
        case Action::clear:
            // The clear button has emptied the text by the time clearShortcut runs; a clearing key
            // has not, so it is done here.
            setText(QString());
            clearShortcut();
            break;
        case Action::beep:
            platform::sounds().beep();
            break;
        case Action::alertMenuItem:
            // The decision must carry a menu item with this action, and a shortcut with
            // alertSystem and accept; the optionals are dereferenced unchecked.
            alertMenuItem(*decision.menuItem);
            break;
        case Action::alertDisallowed:
            alertDisallowed();
            break;
        case Action::alertSystem:
            alertSystem(*decision.shortcut);
            break;
        case Action::accept:
            acceptIfGrabbable(*decision.shortcut);
            break;
    }
    if (decision.passEvent) return event;
    return std::nullopt;
}

// Compares in global coordinates, the same ones the event's location is taken to be in. Only a
// left release counts, and only while the button is visible.
bool RecorderControl::isOnClearButton(const LocalEvent& event) const {
    if (event.type != LocalEvent::leftMouseUp) return false;
    const auto* button = findChild<QToolButton*>();
    if (!button || !button->isVisible()) return false;
    return QRectF(button->mapToGlobal(QPointF(0, 0)), button->size())
        .contains(event.location.x, event.location.y);
}

RecordingContext RecorderControl::recordingContext() const {
    // Grown by clickMargin on each side: a field of 130 by 24 accepts clicks within 136 by 30.
    const QRect area = QRect(mapToGlobal(QPoint(0, 0)), size())
                           .adjusted(-clickMargin, -clickMargin, clickMargin, clickMargin);
    RecordingContext context;
    context.controlArea =
        ScreenRect{static_cast<double>(area.x()), static_cast<double>(area.y()),
                   static_cast<double>(area.width()), static_cast<double>(area.height())};
    context.mainMenu = mainMenu();
    context.isSandboxed = isSandboxed();
    context.reservedShortcuts = CarbonGlobalShortcuts::systemReservedShortcuts();
    return context;
}

// Stores the shortcut before calling onChange_, then gives up the focus, which ends the session
// and resumes the program's shortcuts. It makes no check itself; acceptIfGrabbable and alertSystem
// decide beforehand.
void RecorderControl::accept(const Shortcut& shortcut) {
    setText(QString::fromStdString(shortcut.description()));
    showsCancelButton();
    userDefaultsSet(shortcutName_, shortcut);
    if (onChange_) onChange_(shortcut);
    blur();
}

void RecorderControl::acceptIfGrabbable(const Shortcut& shortcut) {
    // A combination another program holds would be stored but never fire.
    if (!CarbonGlobalShortcuts::canRegister(shortcut)) {
        alertSystem(shortcut);
        return;
    }
    accept(shortcut);
}

void RecorderControl::alertMenuItem(const platform::MenuItem& item) {
    // Ends the session before the modal alert, so that the keys and clicks that answer it are not
    // recorded; focusAgain then starts a new one for another try.
    blur();
    platform::Alerts::Alert alert;
    alert.messageText =
        replacingPlaceholder(localized("keyboard_shortcut_used_by_menu_item"), item.title);
    alert.buttons = {localized("ok")};
    platform::alerts().runModal(alert);
    focusAgain();
}

void RecorderControl::alertDisallowed() {
    blur();
    platform::Alerts::Alert alert;
    alert.messageText = localized("keyboard_shortcut_disallowed");
    alert.buttons = {localized("ok")};
    platform::alerts().runModal(alert);
    focusAgain();
}

// Offers a way past the refusal: the second button stores the shortcut through accept, without
// asking canRegister again. The first leaves the field recording.
void RecorderControl::alertSystem(const Shortcut& shortcut) {
    blur();
    platform::Alerts::Alert alert;
    alert.messageText = localized("keyboard_shortcut_used_by_system");
    alert.informativeText = localized("keyboard_shortcuts_can_be_changed");
    alert.buttons = {localized("ok"), localized("force_use_shortcut")};
    const auto response = platform::alerts().runModal(alert);
    focusAgain();
    // Buttons count from 0 in the order given above, so 1 is the "force_use_shortcut" button.
    if (response.button == 1) accept(shortcut);
}

}  // namespace drav::GlobalShortcuts
