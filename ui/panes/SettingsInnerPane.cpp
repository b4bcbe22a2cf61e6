/*
 * Builds the settings pane as a column of cards and keeps it in step with the settings store. The
 * controls write to the store; a change signal from the app state posts one refresh() to the main
 * queue, which reads the store again and sets the controls from it. The constructor creates the
 * cards once, and only the local-model section comes and goes with the preset. Changes of the
 * input routes take a shorter path through refreshHotkey(). Switches that write on any change of
 * their state have their signals blocked while a refresh sets them.
 */
#include "ui/panes/SettingsInnerPane.h"

#include <QCheckBox>
#include <QFontMetrics>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <algorithm>

#include "account/AnalyticsService.h"
#include "base/MainQueue.h"
#include "core/AppState.h"
#include "core/SettingsStore.h"
#include "hud/Symbols.h"
#include "hud/Theme.h"
#include "platform/AccessibilityTrust.h"
#include "platform/InputRoutes.h"
#include "platform/MicrophonePermission.h"
#include "platform/Platform.h"
#include "platform/Workspace.h"
#include "shortcuts/Name.h"
#include "shortcuts/recorder/Recorder.h"
#include "ui/panes/AccessibilityPermissionRow.h"
#include "ui/panes/GlassCard.h"
#include "ui/panes/LocalModelSection.h"
#include "ui/panes/LoginFormPieces.h"
#include "ui/panes/MicrophonePermissionRow.h"
#include "ui/panes/SectionHeader.h"
#include "ui/panes/SettingsColumn.h"

#ifndef DRAV_SUPPORT_TELEGRAM
#define DRAV_SUPPORT_TELEGRAM ""
#endif

namespace drav {
namespace {

using namespace loginPieces;

// The selection mark of tiles and options: a coral check circle, or a dim ring.
void drawSelectionMark(QPainter& p, const QRectF& box, bool selected) {
    drawSymbol(p, selected ? "checkmark.circle.fill" : "circle", box,
               selected ? themeCoral() : whiteAt(0.3));
}

void drawSelectableBackground(QPainter& p, const QRectF& rect, qreal radius, bool selected,
                              qreal selectedFill) {
    QPainterPath shape;
    // Half a unit inwards puts the 1-wide border on whole pixels and keeps its outer half from
    // being clipped at the widget's edge.
    shape.addRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    QColor fill = selected ? themeCoral() : whiteAt(0.04);
    if (selected) fill.setAlphaF(static_cast<float>(selectedFill));
    p.fillPath(shape, fill);
    QColor stroke = selected ? themeCoral() : themeHairline();
    if (selected) stroke.setAlphaF(0.5f);
    p.setPen(QPen(stroke, 1));
    // drawPath would also fill with the painter's brush, so callers must come here with none set.
    p.drawPath(shape);
}

// A tile or option that shows its stored value as its checked state: a tap only writes the store,
// and the look follows when the pane reads the store again.
class SelectableButton : public QAbstractButton {
public:
    explicit SelectableButton(const QString& title) {
        setText(title);
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    // QAbstractButton calls this on a click before it emits clicked, and the default flips the
    // checked state. Left empty, the state changes only through setChecked() in refresh(), so a
    // press on the selected tile can't unselect it.
    void nextCheckState() override {}
};

// One preset: emoji and selection mark, title, one-line caption, the local preset's footnote
// wrapped over as many lines as it needs.
class PresetTileButton : public SelectableButton {
public:
    explicit PresetTileButton(PresetTile tile)
        : SelectableButton(QString::fromStdString(tile.title)), tile_(std::move(tile)) {}
    QSize sizeHint() const override { return {200, heightForWidth(200)}; }
    // Lets the layout ask for a height to match a width; without it the footnote, which wraps over
    // more lines in a narrow tile, could be cut off.
    bool hasHeightForWidth() const override { return !tile_.footnote.empty(); }
    int heightForWidth(int width) const override {
        // Padding, emoji line, gap, title, gap, caption, padding: 94. A footnote adds a gap of 6
        // and its wrapped height, measured at the width less the 12 of padding on each side.
        // paintEvent() steps through the same numbers, so a change to one must be made in the
        // other.
        int height = 12 + 28 + 6 + 16 + 6 + 14 + 12;
        if (!tile_.footnote.empty()) height += 6 + footnoteHeight(width - 24);
        return height;
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        drawSelectableBackground(p, rect(), 12, isChecked(), 0.16);
        const QRectF inner = QRectF(rect()).adjusted(12, 12, -12, -12);
        p.setFont(paneFont(22));
        p.setPen(whiteAt(1));
        // 24 less than the full width keeps the emoji clear of the 16-wide mark at the right, with
        // 8 between them.
        p.drawText(QRectF(inner.left(), inner.top(), inner.width() - 24, 28),
                   Qt::AlignLeft | Qt::AlignVCenter, QString::fromStdString(tile_.emoji));
        // (28 - 16) / 2 = 6 centres the mark on the emoji line.
        drawSelectionMark(p, QRectF(inner.right() - 16, inner.top() + 6, 16, 16), isChecked());
        double y = inner.top() + 28 + 6;
        p.setFont(paneFont(12, QFont::DemiBold));
        p.drawText(QRectF(inner.left(), y, inner.width(), 16), Qt::AlignLeft | Qt::AlignVCenter,
                   text());
        y += 16 + 6;
        const QFont captionFont = paneFont(10);
        p.setFont(captionFont);
        p.setPen(whiteAt(0.5));
        // The caption has a single line of 14, so a text wider than the tile ends in an ellipsis.
        const QString caption = QFontMetrics(captionFont)
                                    .elidedText(QString::fromStdString(tile_.caption),
                                                Qt::ElideRight, static_cast<int>(inner.width()));
        p.drawText(QRectF(inner.left(), y, inner.width(), 14), Qt::AlignLeft | Qt::AlignVCenter,
                   caption);
        if (!tile_.footnote.empty()) {
            y += 14 + 6;
            p.setFont(footnoteFont());
            p.setPen(whiteAt(0.4));
            // Equals the width - 24 of heightForWidth(), so the footnote wraps here as it was
            // measured.
            const int width = static_cast<int>(inner.width());
            p.drawText(QRectF(inner.left(), y, width, footnoteHeight(width)),
                       Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                       QString::fromStdString(tile_.footnote));
        }
    }

private:
    static QFont footnoteFont() { return paneFont(9); }
    int footnoteHeight(int width) const {
        // The 10000 leaves the height open, so only the width limits the wrapping; max() keeps it
        // positive for a tile narrower than its padding.
        return QFontMetrics(footnoteFont())
            .boundingRect(QRect(0, 0, std::max(width, 1), 10000), Qt::TextWordWrap,
                          QString::fromStdString(tile_.footnote))
            .height();
    }

    PresetTile tile_;
};

// One key source: its title and the selection mark.
class OptionButton : public SelectableButton {
public:
    using SelectableButton::SelectableButton;
    QSize sizeHint() const override { return {200, 12 + 18 + 12}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        drawSelectableBackground(p, rect(), 10, isChecked(), 0.14);
        const QRectF inner = QRectF(rect()).adjusted(12, 12, -12, -12);
        p.setFont(paneFont(12, QFont::DemiBold));
        p.setPen(whiteAt(1));
        p.drawText(inner, Qt::AlignLeft | Qt::AlignVCenter, text());
        drawSelectionMark(p, QRectF(inner.right() - 16, inner.center().y() - 8, 16, 16),
                          isChecked());
    }
};

QPushButton* segment(const QString& title) {
    auto* button = new QPushButton(title);
    button->setCheckable(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setFont(paneFont(12));
    button->setStyleSheet(QString("QPushButton { color: white; background: %1; border: none;"
                                  " padding: 5px 12px; border-radius: 6px; }"
                                  " QPushButton:checked { background: %2; }")
                              .arg(styleSheetColor(whiteAt(0.05)), styleSheetColor(whiteAt(0.18))));
    return button;
}

// Segments side by side on one dim track.
QWidget* segmentedPicker(const std::vector<QPushButton*>& segments) {
    auto* track = new QFrame;
    // The sheet selects by this name. Without the selector its background and radius would reach
    // the segments too, as a sheet also applies to a widget's children.
    track->setObjectName("segmentTrack");
    track->setStyleSheet(QString("#segmentTrack { background: %1; border-radius: 8px; }")
                             .arg(styleSheetColor(whiteAt(0.05))));
    auto* row = new QHBoxLayout(track);
    row->setContentsMargins(2, 2, 2, 2);
    row->setSpacing(2);
    // Equal stretch shares the track evenly, as far as the titles allow.
    for (auto* s : segments) row->addWidget(s, 1);
    return track;
}

// A switch: a pill with a white round knob, on the right and on a coral pill when on.
class SwitchToggle : public QCheckBox {
public:
    SwitchToggle() {
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override { return {36, 20}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    // QCheckBox normally accepts presses on the area the style gives its box and text. This widget
    // paints its own pill, so the whole rectangle has to count.
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF track = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const qreal radius = track.height() / 2;
        p.setPen(Qt::NoPen);
        p.setBrush(isChecked() ? themeCoral() : whiteAt(0.18));
        p.drawRoundedRect(track, radius, radius);
        // At 36 by 20 the track is 35 by 19 and the knob 15. The knob starts at 2.5 when off and
        // at 35.5 - 2 - 15 = 18.5 when on, which is 2 from the track's edge either way.
        const qreal knob = track.height() - 4;
        const qreal x = isChecked() ? track.right() - 2 - knob : track.left() + 2;
        const QRectF knobBox(x, track.top() + 2, knob, knob);
        p.setBrush(QColor(0, 0, 0, 40));  // a faint shadow under the knob
        p.drawEllipse(knobBox.translated(0, 0.75));
        p.setBrush(Qt::white);
        p.drawEllipse(knobBox);
    }
};

// A title with a caption under it, then a switch at the trailing edge.
QWidget* switchRow(QCheckBox* box, const QString& title, const QString& caption,
                   QLabel* extra = nullptr) {
    auto* row = new QWidget;
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(plainLabel(title, paneFont(13), whiteAt(1)));
    texts->addWidget(plainLabel(caption, paneFont(10), whiteAt(0.5), true));
    // The extra label sits under the caption. Its text is the caller's to set, and while hidden it
    // takes no space.
    if (extra) texts->addWidget(extra);
    h->addLayout(texts, 1);
    h->addWidget(box, 0, Qt::AlignVCenter);
    // The switch has no text of its own, so a screen reader gets the row's title.
    box->setAccessibleName(title);
    return row;
}

QWidget* divider() {
    auto* line = new QFrame;
    line->setFixedHeight(1);
    line->setStyleSheet(QString("background: %1;").arg(styleSheetColor(whiteAt(0.06))));
    return line;
}

// A card of the pane: its title label, then `content` `spacing` apart.
GlassCard* card(const QString& title, const char* symbol, int spacing, QVBoxLayout*& stack) {
    auto* glass = new GlassCard(18, 22);
    auto* content = new QWidget;
    // Handed back through the parameter so the caller can add rows after the title; widgets put in
    // it become children of `content`.
    stack = new QVBoxLayout(content);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(spacing);
    auto* label = new QHBoxLayout;
    label->setSpacing(8);
    label->addWidget(new SymbolView(symbol, 15, whiteAt(1)), 0, Qt::AlignVCenter);
    label->addWidget(plainLabel(title, paneFont(15, QFont::DemiBold), whiteAt(1)), 1);
    stack->addLayout(label);
    glass->setContent(content);
    return glass;
}

}  // namespace

QString SettingsInnerPane::defaultSupportTelegram() {
    // QStringLiteral needs a string literal, so a build that defines the macro must give it with
    // its quotes.
    return QStringLiteral(DRAV_SUPPORT_TELEGRAM);
}

SettingsInnerPane::SettingsInnerPane(AppState& appState, QString supportTelegram, QWidget* parent)
    : QWidget(parent), appState_(appState), supportTelegram_(std::move(supportTelegram)) {
    // Never wider than 900 with the padding, centred, top-aligned.
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* limited = new QWidget;
    limited->setMaximumWidth(900);
    outer->addStretch(0);
    outer->addWidget(limited, 1, Qt::AlignTop);
    outer->addStretch(0);
    column_ = new QVBoxLayout(limited);
    column_->setContentsMargins(28, 28, 28, 28);
    column_->setSpacing(18);

    column_->addWidget(
        new SectionHeader("Настройки", QString("Горячие клавиши, модель, разрешения")));
    column_->addWidget(hotkeyCard());
    column_->addWidget(presetCard());
    // The count here is 3 (header, hotkey, preset), the index at which refresh() inserts the
    // local-model section. It is taken before the key source card is added, so the section lands
    // between the preset and the key source.
    localModelIndex_ = column_->count();
    column_->addWidget(keySourceCard());
    column_->addWidget(permissionsCard());
    // Without routes the card isn't built and its labels don't exist; refreshWayland() tells this
    // by hotkeyRoute_ being null.
    if (platform::inputRoutes()) column_->addWidget(waylandCard());
    column_->addWidget(windowCard());
    column_->addWidget(contactCard());
    column_->addStretch(1);

    // Stores change after this signal: read them on a later turn, once per burst.
    changed_ = appState_.objectWillChange.connect([this] {
        if (refreshPosted_) return;
        // Later signals return early until the posted call runs, so ten changes in a row cost one
        // refresh().
        refreshPosted_ = true;
        platform::mainQueue().post(liveness_.guard([this] {
            // Cleared before refresh(), so a change signalled while it runs posts another turn and
            // isn't lost.
            refreshPosted_ = false;
            refresh();
        }));
    });
    // Fills the controls for the first time. It has to follow the cards, as it dereferences the
    // widgets they create.
    refresh();
}

QWidget* SettingsInnerPane::hotkeyCard() {
    QVBoxLayout* stack;
    auto* glass = card("Горячая клавиша", "keyboard", 12, stack);
    // The click handlers hold this reference, so the app state must keep the same settings object
    // for as long as the pane lives.
    auto& settings = *appState_.settings();
    auto* fn = segment("FN (по умолчанию)");
    auto* custom = segment("Своя комбинация");
    fnSegment_ = fn;
    customSegment_ = custom;
    // setChecked() doesn't emit clicked, so refreshHotkey() can set the segments without writing
    // the choice back to the store.
    connect(fn, &QAbstractButton::clicked, this, [&settings] { settings.setUseFnHotkey(true); });
    connect(custom, &QAbstractButton::clicked, this,
            [&settings] { settings.setUseFnHotkey(false); });
    auto* picker = segmentedPicker({fn, custom});
    picker->setAccessibleName("Клавиша");
    stack->addWidget(picker);

    // This row and the two shortcut widgets below are all built and kept; refreshHotkey() shows
    // one set or the other, as hotkeyRows() says.
    fnRow_ = new QWidget;
    auto* fnLayout = new QHBoxLayout(fnRow_);
    fnLayout->setContentsMargins(0, 0, 0, 0);
    fnLayout->setSpacing(6);
    auto* dot = new QLabel;
    dot->setFixedSize(6, 6);
    // A radius of half the 6 by 6 size makes the label a round dot.
    dot->setStyleSheet(
        QString("background: %1; border-radius: 3px;").arg(styleSheetColor(systemGreen())));
    fnLayout->addWidget(dot, 0, Qt::AlignVCenter);
    auto* key = plainLabel("FN", monospacedFont(13), whiteAt(1));
    // Appended, not replaced: setStyleSheet() drops the old sheet, and with it what plainLabel()
    // had put there.
    key->setStyleSheet(key->styleSheet() +
                       QString("background: %1; border-radius: 6px; padding: 3px 8px;")
                           .arg(styleSheetColor(whiteAt(0.08))));
    fnLayout->addWidget(key);
    fnLayout->addWidget(plainLabel("активна", paneFont(10), whiteAt(0.55)));
    fnLayout->addStretch(1);
    stack->addWidget(fnRow_);

    shortcutRow_ = new QWidget;
    auto* shortcutLayout = new QHBoxLayout(shortcutRow_);
    shortcutLayout->setContentsMargins(0, 6, 0, 6);
    shortcutLayout->addWidget(plainLabel("Шорткат", paneFont(13), whiteAt(0.65)));
    shortcutLayout->addStretch(1);
    auto* recorder =
        new GlobalShortcuts::Recorder(QString(), GlobalShortcuts::tessikRecordAlternative());
    recorder->setMinimumWidth(130);
    shortcutLayout->addWidget(recorder);
    stack->addWidget(shortcutRow_);
    shortcutHint_ = plainLabel(
        "Если поле не сохраняется — комбинация занята системой. Попробуй "
        "другую (например ⌥Space, ⌃⇧M).",
        paneFont(9), whiteAt(0.45), true);
    stack->addWidget(shortcutHint_);
    // Kept in no member: hotkeyRows() lists the gesture text in both modes, so nothing has to hide
    // it.
    stack->addWidget(
        plainLabel("Зажми — пишется пока удерживаешь. Двойной короткий клик — "
                   "запись остаётся включённой до следующего клика.",
                   paneFont(10), whiteAt(0.5), true));
    return glass;
}

QWidget* SettingsInnerPane::presetCard() {
    QVBoxLayout* stack;
    auto* glass = card("Модель", "brain.head.profile", 12, stack);
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(10);
    int index = 0;
    for (PipelinePreset preset : allPipelinePresets) {
        auto* tile = new PresetTileButton(presetTile(preset));
        // `preset` is captured by value, as the loop variable is gone when the tile is pressed.
        connect(tile, &QAbstractButton::clicked, this,
                [this, preset] { appState_.settings()->setPreset(preset); });
        presetTiles_[preset] = tile;
        // Two tiles to a row: index 2 goes to row 1, column 0, and index 3 to row 1, column 1.
        // AlignTop lets a tile keep its own height beside a taller one with a footnote.
        grid->addWidget(tile, index / 2, index % 2, Qt::AlignTop);
        ++index;
    }
    stack->addLayout(grid);
    return glass;
}

QWidget* SettingsInnerPane::keySourceCard() {
    QVBoxLayout* stack;
    auto* glass = card("Источник API-ключа", "key.horizontal", 12, stack);
    auto& settings = *appState_.settings();
    auto* options = new QHBoxLayout;
    options->setSpacing(10);
    embeddedOption_ = new OptionButton("Через наш сервер");
    ownKeyOption_ = new OptionButton("Свой ключ");
    connect(embeddedOption_, &QAbstractButton::clicked, this,
            [&settings] { settings.setUseEmbeddedKey(true); });
    connect(ownKeyOption_, &QAbstractButton::clicked, this,
            [&settings] { settings.setUseEmbeddedKey(false); });
    options->addWidget(embeddedOption_);
    options->addWidget(ownKeyOption_);
    stack->addLayout(options);

    // The fields sit in a widget of their own so that refresh() can hide them all at once while
    // the embedded key is in use.
    ownKeyFields_ = new QWidget;
    auto* fields = new QVBoxLayout(ownKeyFields_);
    fields->setContentsMargins(0, 0, 0, 0);
    fields->setSpacing(12);
    apiKeyField_ = new QLineEdit;
    apiKeyField_->setObjectName("apiKeyField");
    apiKeyField_->setEchoMode(QLineEdit::Password);
    apiKeyField_->setPlaceholderText("sk-or-v1-…");
    // textEdited fires for the user's typing but not for setText(), so refresh() can fill the
    // field without writing the key back. Each edit goes to the store at once; there is no confirm
    // step.
    connect(apiKeyField_, &QLineEdit::textEdited, this,
            [&settings](const QString& text) { settings.setApiKey(text.toStdString()); });
    fields->addWidget(apiKeyField_);
    modelField_ = new QLineEdit;
    modelField_->setObjectName("customModelField");
    modelField_->setPlaceholderText("Своя модель (например, anthropic/claude-haiku)");
    connect(modelField_, &QLineEdit::textEdited, this,
            [&settings](const QString& text) { settings.setCustomModelId(text.toStdString()); });
    fields->addWidget(modelField_);
    auto* hint = new QHBoxLayout;
    hint->setSpacing(6);
    hint->addWidget(new SymbolView("info.circle", 10, whiteAt(0.45)), 0, Qt::AlignTop);
    hint->addWidget(plainLabel("Оставь пустым для авто-выбора модели по пресету. Заполни — "
                               "отправляется в OpenRouter как есть, минуя preset routing.",
                               paneFont(10), whiteAt(0.55), true),
                    1);
    fields->addLayout(hint);
    stack->addWidget(ownKeyFields_);
    return glass;
}

QWidget* SettingsInnerPane::permissionsCard() {
    QVBoxLayout* stack;
    auto* glass = card("Разрешения", "lock.shield", 12, stack);
    stack->addWidget(
        new AccessibilityPermissionRow(platform::accessibilityTrust().isProcessTrusted()));
    // Only the first status comes from here. The row reads it again by itself when it appears or
    // the program becomes active, so refresh() doesn't touch it.
    stack->addWidget(
        new MicrophonePermissionRow(platform::microphonePermission().authorizationStatus()));
    return glass;
}

QWidget* SettingsInnerPane::waylandCard() {
    QVBoxLayout* stack;
    auto* glass = card("Сеанс Wayland", "keyboard", 10, stack);
    auto* routes = platform::inputRoutes();
    auto& settings = *appState_.settings();
    // Makes a pair of labels, adds them to the card and sets two members through the references.
    // It is called once for the hotkey route and once for the paste route; the texts stay empty
    // until refreshWayland() fills them.
    auto texts = [&stack](QLabel*& route, QLabel*& advice) {
        route = plainLabel({}, paneFont(13), whiteAt(1), true);
        advice = plainLabel({}, paneFont(10), whiteAt(0.5), true);
        stack->addWidget(route);
        stack->addWidget(advice);
    };
    texts(hotkeyRoute_, hotkeyAdvice_);
    hotkeyRoute_->setObjectName("hotkeyRoute");
    // The lines are for copying into the compositor's configuration.
    bindingLines_ = plainLabel({}, monospacedFont(11), whiteAt(0.85), true);
    bindingLines_->setObjectName("bindingLines");
    bindingLines_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    bindingLines_->setStyleSheet(bindingLines_->styleSheet() +
                                 QString("background: %1; border-radius: 6px; padding: 6px 8px;")
                                     .arg(styleSheetColor(whiteAt(0.06))));
    stack->addWidget(bindingLines_);
    auto* useShortcut = new CapsuleButton(CapsuleButton::Fill::gradient, QMargins(16, 8, 16, 8));
    useShortcut->setLabel({"Назначить своё сочетание", {}, {}});
    useShortcut->setObjectName("useShortcut");
    // Makes the same choice as the "Своя комбинация" segment; the button is shown only while the
    // status says a custom shortcut is needed.
    connect(useShortcut, &QAbstractButton::clicked, this,
            [&settings] { settings.setUseFnHotkey(false); });
    useShortcutButton_ = useShortcut;
    stack->addWidget(useShortcut, 0, Qt::AlignLeft);
    stack->addWidget(divider());
    texts(pasteRoute_, pasteAdvice_);
    pasteRoute_->setObjectName("pasteRoute");
    stack->addWidget(divider());
    keyDevicesSwitch_ = new SwitchToggle;
    keyDevicesSwitch_->setObjectName("keyDevicesSwitch");
    connect(keyDevicesSwitch_, &QCheckBox::toggled, this, [](bool on) {
        // The routes are asked for again at each toggle, and nothing is done if there are none.
        if (auto* routes = platform::inputRoutes()) routes->setKeyDevicesEnabled(on);
    });
    keyDevicesProblem_ = plainLabel({}, paneFont(10), themeCoral(), true);
    keyDevicesProblem_->setObjectName("keyDevicesProblem");
    stack->addWidget(switchRow(
        keyDevicesSwitch_, "Читать клавиатуру напрямую (/dev/input)",
        "Так слышен и одиночный правый Ctrl — на любом рабочем столе. Но программа видит все "
        "нажатия клавиш, пароли тоже, и нужна группа input: sudo usermod -aG input $USER, "
        "затем войти в систему заново.",
        keyDevicesProblem_));
    // Each change of the routes posts its own refreshHotkey(), without the collapsing that
    // refreshPosted_ gives the app state's signal. The full refresh() isn't needed, since the
    // route status is shown only in the hotkey rows and this card.
    routesChanged_ = routes->changed.connect(
        [this] { platform::mainQueue().post(liveness_.guard([this] { refreshHotkey(); })); });
    return glass;
}

void SettingsInnerPane::refreshWayland(const platform::InputRoutes::Status& status) {
    // Null when the constructor found no routes and built no card.
    if (!hotkeyRoute_) return;
    const auto show = [](QLabel* label, const std::string& text) {
        const auto value = QString::fromStdString(text);
        if (label->text() != value) label->setText(value);
        // An empty text hides its label, so it leaves no gap in the card.
        label->setVisible(!text.empty());
    };
    show(hotkeyRoute_, status.hotkey.name);
    show(hotkeyAdvice_, status.hotkey.advice);
    std::string lines;
    // Puts a newline between lines but none at the end: "a" and "b" become two lines, and an empty
    // list gives an empty text, which hides the label.
    for (const auto& line : status.compositorLines) lines += (lines.empty() ? "" : "\n") + line;
    show(bindingLines_, lines);
    useShortcutButton_->setVisible(status.customShortcutNeeded);
    show(pasteRoute_, status.paste.name);
    show(pasteAdvice_, status.paste.advice);
    {
        // toggled fires on setChecked() too; unblocked, showing the status would call
        // setKeyDevicesEnabled() as if the user had pressed the switch.
        QSignalBlocker quiet(keyDevicesSwitch_);
        keyDevicesSwitch_->setChecked(status.keyDevicesEnabled);
    }
    show(keyDevicesProblem_, status.keyDevicesProblem);
}

QWidget* SettingsInnerPane::windowCard() {
    QVBoxLayout* stack;
    auto* glass = card("Окно", "macwindow", 14, stack);
    auto& settings = *appState_.settings();
    dockSwitch_ = new SwitchToggle;
    dockSwitch_->setObjectName("dockSwitch");
    connect(dockSwitch_, &QCheckBox::toggled, this,
            [&settings](bool on) { settings.setShowInDock(on); });
    stack->addWidget(switchRow(dockSwitch_, "Показывать в списке окон",
                               "Иконка в списке окон + главное окно. Без галочки — только панель и "
                               "плавающая полоска."));
    stack->addWidget(divider());
    loginSwitch_ = new SwitchToggle;
    loginSwitch_->setObjectName("loginSwitch");
    connect(loginSwitch_, &QCheckBox::toggled, this,
            [&settings](bool on) { settings.setLaunchAtLogin(on); });
    loginFailure_ = plainLabel({}, paneFont(10), themeCoral(), true);
    loginFailure_->setObjectName("loginFailure");
    stack->addWidget(switchRow(loginSwitch_, "Запускать при входе в систему",
                               "Tessik будет автоматически запускаться когда ты входишь в систему. "
                               "Иначе диктовка появится только после ручного запуска.",
                               loginFailure_));
    stack->addWidget(divider());
    auto* quit = new QVBoxLayout;
    quit->setSpacing(8);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(plainLabel("При нажатии Cmd+Q", paneFont(13), whiteAt(1)));
    texts->addWidget(
        plainLabel("Сворачивать в панель или выходить полностью. По умолчанию — "
                   "спрашивать.",
                   paneFont(10), whiteAt(0.5), true));
    quit->addLayout(texts);
    // refresh() pairs segment i with allCmdQBehaviors[i], so this list must keep that array's
    // order. With two entries swapped here, pressing one segment would light up the other.
    const std::pair<SettingsStore::CmdQBehavior, const char*> choices[] = {
        {SettingsStore::CmdQBehavior::ask, "Спрашивать"},
        {SettingsStore::CmdQBehavior::minimize, "Сворачивать"},
        {SettingsStore::CmdQBehavior::quit, "Выходить"}};
    std::vector<QPushButton*> segments;
    for (const auto& [behavior, title] : choices) {
        auto* s = segment(title);
        // The explicit `behavior = behavior` is needed because C++17 doesn't allow a lambda to
        // capture a structured binding by name.
        connect(s, &QAbstractButton::clicked, this,
                [&settings, behavior = behavior] { settings.setCmdQBehavior(behavior); });
        segments.push_back(s);
        cmdQSegments_.push_back(s);
    }
    quit->addWidget(segmentedPicker(segments));
    stack->addLayout(quit);
    return glass;
}

QWidget* SettingsInnerPane::contactCard() {
    QVBoxLayout* stack;
    auto* glass = card("Связь с автором", "bubble.left.and.bubble.right", 14, stack);
    stack->addWidget(
        plainLabel("Если есть пожелания, идеи или что-то сломалось — напиши напрямую, "
                   "отвечаю быстро.",
                   paneFont(12), whiteAt(0.65), true));
    auto* rows = new QVBoxLayout;
    rows->setSpacing(8);
    // These rows are plain text with an icon; only the button below reacts to a press.
    const std::pair<const char*, const char*> items[] = {
        {"lightbulb", "Пожелания и идеи"},
        {"sparkles", "Предложения по фичам"},
        {"exclamationmark.bubble", "Рассказать о проблеме"}};
    for (const auto& [symbol, text] : items) {
        auto* row = new QHBoxLayout;
        row->setSpacing(10);
        auto* icon = new SymbolView(symbol, 14, themeCoral());
        // The symbols may differ in width; a fixed 18 lines up the texts.
        icon->setFixedWidth(18);
        row->addWidget(icon);
        row->addWidget(plainLabel(text, paneFont(12), whiteAt(0.8)), 1);
        rows->addLayout(row);
    }
    stack->addLayout(rows);
    // With no handle there is nowhere to write to, so the card ends with the rows.
    if (!supportTelegram_.isEmpty()) {
        auto* button = new CapsuleButton(CapsuleButton::Fill::gradient, QMargins(16, 10, 16, 10));
        button->setObjectName("telegramButton");
        // The "@" is added here, and contactPressed() appends the handle to the address as it is,
        // so the handle must come without one.
        button->setLabel({"Написать в Telegram — @" + supportTelegram_, "paperplane.fill", {}, 8});
        button->setFont(paneFont(12, QFont::DemiBold));
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        connect(button, &QAbstractButton::clicked, this, [this] { contactPressed(); });
        stack->addSpacing(4);
        stack->addWidget(button);
    }
    return glass;
}

void SettingsInnerPane::contactPressed() {
    AnalyticsService::shared().track("feedback_telegram_clicked");
    platform::workspace().openURL("https://t.me/" + supportTelegram_.toStdString());
}

void SettingsInnerPane::refreshHotkey() {
    // Outside a Wayland session there are no routes, and every key is heard.
    const auto* routes = platform::inputRoutes();
    // With no routes a default status stands in, so the row visibility below follows one path in
    // both cases.
    const auto status = routes ? routes->status() : platform::InputRoutes::Status{};
    if (routes) refreshWayland(status);
    const bool useFn = appState_.settings()->useFnHotkey().get();
    {
        // A clicked segment flips by itself and leaves the other as it was; setting both from the
        // store leaves just one of them checked.
        QSignalBlocker a(fnSegment_), b(customSegment_);
        fnSegment_->setChecked(useFn);
        customSegment_->setChecked(!useFn);
    }
    const auto rows = hotkeyRows(useFn);
    const auto shows = [&rows](HotkeyRow row) {
        return std::find(rows.begin(), rows.end(), row) != rows.end();
    };
    // A Wayland session where no route hears the lone key: "активна" would be untrue.
    fnRow_->setVisible(shows(HotkeyRow::fnStatus) && !status.customShortcutNeeded);
    shortcutRow_->setVisible(shows(HotkeyRow::shortcut));
    shortcutHint_->setVisible(shows(HotkeyRow::shortcutHint));
}

void SettingsInnerPane::refresh() {
    refreshHotkey();
    auto& settings = *appState_.settings();
    const auto preset = settings.preset().get();
    // The tiles have no button group: comparing each with the stored preset clears the old mark
    // and sets the new one in the same pass.
    for (auto& [value, tile] : presetTiles_) tile->setChecked(value == preset);
    const auto column = settingsColumn(preset);
    // Of the computed column only the local-model card is looked up here; the order of the others
    // is fixed by the constructor.
    const bool wantsLocal =
        std::find(column.begin(), column.end(), SettingsCard::localModel) != column.end();
    // Both branches test localModel_, so a refresh with an unchanged preset keeps the section and
    // whatever state it holds.
    if (wantsLocal && !localModel_) {
        localModel_ = new LocalModelSection(appState_);
        column_->insertWidget(localModelIndex_, localModel_);
    } else if (!wantsLocal && localModel_) {
        column_->removeWidget(localModel_);
        // The section is deleted, not hidden; the null pointer makes the next switch to the local
        // preset build a new one.
        delete localModel_;
        localModel_ = nullptr;
    }

    const bool embedded = settings.useEmbeddedKey().get();
    embeddedOption_->setChecked(embedded);
    ownKeyOption_->setChecked(!embedded);
    ownKeyFields_->setVisible(!embedded);
    // Only a value set elsewhere is written back: setText would move the cursor of a field
    // being typed in.
    const auto apiKey = QString::fromStdString(settings.apiKey().get());
    if (apiKeyField_->text() != apiKey) apiKeyField_->setText(apiKey);
    const auto modelId = QString::fromStdString(settings.customModelId().get());
    if (modelField_->text() != modelId) modelField_->setText(modelId);

    {
        // Setting these switches from the store would otherwise run their toggled handlers, which
        // write the same settings.
        QSignalBlocker a(dockSwitch_), b(loginSwitch_);
        dockSwitch_->setChecked(settings.showInDock().get());
        loginSwitch_->setChecked(settings.launchAtLogin().get());
    }
    const auto& failure = settings.launchAtLoginFailure().get();
    loginFailure_->setText(failure ? QString::fromStdString(*failure) : QString());
    // Hidden when there is no failure, so the row closes up under the caption.
    loginFailure_->setVisible(failure.has_value());
    const auto behavior = settings.cmdQBehavior().get();
    // Sets each segment, since the buttons aren't made exclusive and a press alone wouldn't clear
    // the one selected before.
    for (std::size_t i = 0; i < cmdQSegments_.size(); ++i) {
        QSignalBlocker block(cmdQSegments_[i]);
        cmdQSegments_[i]->setChecked(allCmdQBehaviors[i] == behavior);
    }
}

}  // namespace drav
