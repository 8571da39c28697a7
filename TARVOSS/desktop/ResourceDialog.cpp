// The dialog base: control placement, radio groups and the close paths.
#include "ResourceDialog.h"

#include "DataExchange.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>

namespace tarvoss {

ResourceDialog::ResourceDialog(DialogServices& services, const QString& caption, int width,
                               int height, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      services_(services), units_(dialogFont()) {
    setFont(dialogFont());
    setWindowTitle(caption);
    setFixedSize(units_.toPixelsX(width), units_.toPixelsY(height));
}

ResourceDialog::~ResourceDialog() = default;

QWidget* ResourceDialog::control(int id) const {
    return byId_.value(id, nullptr);
}

QList<QRadioButton*> ResourceDialog::radioGroup(int firstId) const {
    QList<QRadioButton*> buttons;
    if (const QButtonGroup* group = groups_.value(firstId, nullptr)) {
        for (QAbstractButton* button : group->buttons()) {
            buttons.append(static_cast<QRadioButton*>(button));
        }
    }
    return buttons;
}

bool ResourceDialog::updateData(bool saveAndValidate) {
    DataExchange exchange(*this, saveAndValidate);
    doDataExchange(exchange);
    return !exchange.failed();
}

void ResourceDialog::doDataExchange(DataExchange&) {}

void ResourceDialog::OnOK() {
    if (updateData(true)) {
        destroyWindow(QDialog::Accepted);
    }
}

void ResourceDialog::OnCancel() {
    destroyWindow(QDialog::Rejected);
}

void ResourceDialog::destroyWindow(int result) {
    if (windowDestroyed_) {
        return;
    }
    windowDestroyed_ = true;
    QDialog::done(result);
    OnDestroy();
}

void ResourceDialog::place(int id, QWidget* widget, const QRect& pixels) {
    widget->setGeometry(pixels);
    if (id != staticId) {
        widget->setObjectName(QStringLiteral("control%1").arg(id));
        widget->setProperty("controlId", id);
        byId_.insert(id, widget);
    }
    controls_.append(widget);
}

QPushButton* ResourceDialog::addPushButton(int id, const QString& caption, const DialogRect& rect,
                                           bool isDefault) {
    auto* button = new QPushButton(caption, this);
    // Enter is dispatched by keyPressEvent: a focused button does not become the default.
    button->setAutoDefault(false);
    button->setDefault(isDefault);
    place(id, button, units_.toPixels(rect));
    return button;
}

QLineEdit* ResourceDialog::addEdit(int id, const DialogRect& rect, const EditStyle& style,
                                   std::optional<Elide> elide) {
    QLineEdit* edit =
        style.displayOnly && elide ? new ElidedLineEdit(*elide, this) : new QLineEdit(this);
    if (style.digitsOnly) {
        edit->setValidator(
            new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
    }
    edit->setAlignment((style.rightAligned ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    if (style.displayOnly) {
        // Disabled, so it takes no input and no focus, but with its text as dark as any
        // other: a status or a path shown there must stay readable.
        QPalette palette = edit->palette();
        palette.setColor(QPalette::Disabled, QPalette::Text,
                         palette.color(QPalette::Active, QPalette::Text));
        edit->setPalette(palette);
        edit->setEnabled(false);
        // Show a text too long for the box from its start, not scrolled to its end.
        connect(edit, &QLineEdit::textChanged, edit, [edit] { edit->setCursorPosition(0); });
    }
    place(id, edit, units_.toPixels(rect));
    return edit;
}

QLabel* ResourceDialog::addLabel(int id, const QString& caption, const DialogRect& rect,
                                 Qt::Alignment alignment, std::optional<Elide> elide) {
    QLabel* label = elide ? new ElidedLabel(*elide, this) : new QLabel(this);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(alignment | Qt::AlignTop);
    label->setText(caption);
    QRect pixels = units_.toPixels(rect);
    const int needed = QFontMetrics(font()).horizontalAdvance(caption);
    if (!elide && needed > pixels.width()) {
        if (alignment & Qt::AlignRight) {
            pixels.setLeft(pixels.right() + 1 - needed);
        } else {
            pixels.setWidth(needed);
        }
    }
    place(id, label, pixels);
    return label;
}

QRadioButton* ResourceDialog::addRadioButton(int id, const QString& caption, const DialogRect& rect,
                                             bool firstOfGroup) {
    auto* button = new QRadioButton(caption, this);
    if (firstOfGroup || openGroup_ == nullptr) {
        openGroup_ = new QButtonGroup(this);
        openGroup_->setExclusive(true);
        groups_.insert(id, openGroup_);
    }
    openGroup_->addButton(button);
    place(id, button, units_.toPixels(rect));
    return button;
}

QLabel* ResourceDialog::addIcon(int id, const QIcon& icon, int x, int y) {
    auto* label = new QLabel(this);
    label->setPixmap(icon.pixmap(32, 32));
    place(id, label, QRect(units_.toPixelsX(x), units_.toPixelsY(y), 32, 32));
    return label;
}

void ResourceDialog::keyPressEvent(QKeyEvent* event) {
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if (modifiers == Qt::NoModifier) {
        switch (event->key()) {
        case Qt::Key_Enter:
        case Qt::Key_Return: {
            // A focused push button takes Enter; otherwise the default button, or the accept
            // path when the dialog has none.
            if (auto* focused = qobject_cast<QPushButton*>(focusWidget())) {
                focused->click();
                return;
            }
            for (QWidget* widget : controls_) {
                auto* button = qobject_cast<QPushButton*>(widget);
                if (button != nullptr && button->isDefault() && button->isEnabled()) {
                    button->click();
                    return;
                }
            }
            OnOK();
            return;
        }
        case Qt::Key_Escape:
            OnCancel();
            return;
        default:
            break;
        }
    }
    QDialog::keyPressEvent(event);
}

void ResourceDialog::closeEvent(QCloseEvent* event) {
    OnCancel();
    event->setAccepted(windowDestroyed_);
}

} // namespace tarvoss
