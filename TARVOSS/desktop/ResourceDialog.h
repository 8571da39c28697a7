// The base of the program's dialogs: controls with numeric ids placed in dialog units, radio
// groups, data exchange between members and controls, and the close paths of a modal dialog
// (Enter reads the fields and closes, Escape and the close box close, OnDestroy exactly once).
#pragma once

#include "DialogServices.h"
#include "DialogUnits.h"
#include "ElidedText.h"

#include <QDialog>
#include <QList>
#include <QMap>

#include <optional>

class QButtonGroup;
class QIcon;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace tarvoss {

class DataExchange;

// How an edit control takes text.
struct EditStyle {
    bool digitsOnly = false; // only the digits 0..9 can be typed
    bool rightAligned = false;
    bool displayOnly = false; // disabled: shows a value, takes no input
};

class ResourceDialog : public QDialog {
    Q_OBJECT

public:
    // Id of a control that no code refers to (labels).
    static constexpr int staticId = -1;

    // A dialog with the caption and a client area of width x height dialog units in the dialog
    // font, a caption bar with a close box and no minimise or maximise box.
    ResourceDialog(DialogServices& services, const QString& caption, int width, int height,
                   QWidget* parent = nullptr);
    ~ResourceDialog() override;

    DialogServices& services() const { return services_; }
    const DialogUnits& units() const { return units_; }

    // The control with this id, or null.
    QWidget* control(int id) const;
    template <class T>
    T* controlAs(int id) const {
        return qobject_cast<T*>(control(id));
    }
    // Every control, labels included, in tab order.
    const QList<QWidget*>& controls() const { return controls_; }
    // The radio buttons of the group whose first button has this id, in order.
    QList<QRadioButton*> radioGroup(int firstId) const;

    // false: copies the members into the controls. true: reads the controls into the members
    // in the dialog's fixed order; at the first field that cannot be read a prompt is shown,
    // the field gets the focus, the reading stops there and false is returned.
    bool updateData(bool saveAndValidate = true);

    // The accept path (Enter without a focused push button, or the dialog's OK): reads the
    // fields and closes the dialog only when the reading succeeds.
    virtual void OnOK();
    // The cancel path (Escape, the close box): closes without reading.
    virtual void OnCancel();

    // Closes the window with the result: the modal run ends and OnDestroy runs. Only the first
    // call in the dialog's life has an effect. Derived classes whose OnDestroy must run also
    // when the dialog is deleted unclosed call this from their destructor.
    void destroyWindow(int result = QDialog::Rejected);
    bool isWindowDestroyed() const { return windowDestroyed_; }

    void accept() override { OnOK(); }
    void reject() override { OnCancel(); }
    void done(int result) override { destroyWindow(result); }

protected:
    // The dialog's members against its controls, in its fixed order.
    virtual void doDataExchange(DataExchange& exchange);
    // Runs once, when the window is destroyed, whichever way it was closed.
    virtual void OnDestroy() {}

    // Controls are added in tab order. A label's box grows to fit its caption, away from the
    // side it is aligned to, so that no caption is cut on a font wider than designed. A label,
    // or a display-only edit, with elide shows a text that does not fit its box shortened,
    // and whole in the tooltip.
    QPushButton* addPushButton(int id, const QString& caption, const DialogRect& rect,
                               bool isDefault = false);
    QLineEdit* addEdit(int id, const DialogRect& rect, const EditStyle& style = {},
                       std::optional<Elide> elide = {});
    QLabel* addLabel(int id, const QString& caption, const DialogRect& rect,
                     Qt::Alignment alignment = Qt::AlignLeft, std::optional<Elide> elide = {});
    QRadioButton* addRadioButton(int id, const QString& caption, const DialogRect& rect,
                                 bool firstOfGroup);
    // An icon of 32 x 32 pixels at a position in dialog units.
    QLabel* addIcon(int id, const QIcon& icon, int x, int y);

    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void place(int id, QWidget* widget, const QRect& pixels);

    DialogServices& services_;
    DialogUnits units_;
    QMap<int, QWidget*> byId_;
    QList<QWidget*> controls_;
    QMap<int, QButtonGroup*> groups_; // by the id of the group's first button
    QButtonGroup* openGroup_ = nullptr;
    bool windowDestroyed_ = false;
};

} // namespace tarvoss
