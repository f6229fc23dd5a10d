// The simple controls: buttons, labels, edits, check boxes, radio groups, lists,
// combo boxes, check lists, scroll bars, progress bars and pictures.
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFocusEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <functional>
#include <memory>

#include "ui/qt/qt_backend.h"
#include "ui/qt/qt_convert.h"
#include "ui/qt/qt_view.h"

namespace uiqt {
namespace {

// ---------------------------------------------------------------- button, label

class ButtonView : public View {
 public:
  ButtonView(QtBackend& backend, ui::Button& button, View* parent) : View(backend, button, parent), button_(button) {
    widget_ = new QPushButton(parent->ChildArea());
    // Inside a dialog a push button is auto-default unless told otherwise, and Enter would then
    // press whichever button has the focus. With it off, Enter goes by the isDefault flag that
    // SyncOwn passes on.
    widget_->setAutoDefault(false);
    SetWidget(widget_);
    // Guard() is the context object of the connection, so Qt drops the connection when that object
    // is destroyed and the captured this is not used afterwards.
    QObject::connect(widget_, &QPushButton::clicked, Guard(), [this] {
      if (FromUser()) button_.Click();
    });
  }

 protected:
  void SyncOwn() override {
    widget_->setText(ToQt(button_.Caption()));
    widget_->setDefault(button_.isDefault);
  }

 private:
  ui::Button& button_;
  QPushButton* widget_;
};

class LabelView : public View {
 public:
  LabelView(QtBackend& backend, ui::Label& label, View* parent) : View(backend, label, parent) {
    widget_ = new QLabel(parent->ChildArea());
    // QLabel guesses the format by default, so a caption such as <b>x</b> would show as a bold x.
    // Plain text shows it letter for letter.
    widget_->setTextFormat(Qt::PlainText);
    widget_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    SetWidget(widget_);
  }

 protected:
  void SyncOwn() override {
    widget_->setWordWrap(static_cast<ui::Label&>(Model()).WordWrap());
    widget_->setText(ToQt(Model().Caption()));
  }
  // The base runs first and this step then settles the text colour alone, working on the palette
  // the widget has after the base's changes.
  void SyncCommon() override {
    View::SyncCommon();
    // The letters' own colour, or the platform's.
    const QColor color = ToQColor(static_cast<ui::Label&>(Model()).FontColor());
    QPalette palette = widget_->palette();
    // The fallback is read from the application's palette, not the widget's own. The widget's may
    // still hold a colour set by an earlier sync, and a label whose model colour was cleared would
    // keep it.
    const QColor wanted = color.isValid() ? color : QApplication::palette(widget_).color(QPalette::WindowText);
    // Setting a palette makes Qt send a change event and repaint, so a sync that finds the colour
    // already right leaves the widget alone.
    if (palette.color(QPalette::WindowText) != wanted) {
      palette.setColor(QPalette::WindowText, wanted);
      widget_->setPalette(palette);
    }
  }

 private:
  QLabel* widget_;
};

// ---------------------------------------------------------------- edit

class EditView;

// Key presses go to the view before Qt acts on them, because the view may replace or swallow the
// character. Releases and focus losses go to it after Qt has acted.
class EditWidget : public QLineEdit {
 public:
  EditWidget(QWidget* parent, EditView* view) : QLineEdit(parent), view_(view) {}

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;

 private:
  // Tested before each use; with an empty link the widget behaves like a plain QLineEdit.
  ViewLink<EditView> view_;
};

class EditView : public View {
 public:
  EditView(QtBackend& backend, ui::Edit& edit, View* parent) : View(backend, edit, parent), edit_(edit) {
    widget_ = new EditWidget(parent->ChildArea(), this);
    SetWidget(widget_);
    // textEdited, unlike textChanged, is not raised by setText, so the text SyncOwn writes does
    // not come back here as typing.
    QObject::connect(widget_, &QLineEdit::textEdited, Guard(), [this](const QString& text) {
      if (FromUser()) edit_.SetText(FromQt(text));
    });
  }

  // The character the edit takes for a typed one (0: swallowed).
  char TypedCharacter(char key) { return FromUser() ? edit_.KeyPress(key) : key; }
  // Called once QLineEdit has finished with the focus loss, so the model's Exit runs after Qt's
  // own handling.
  void FocusLeft() {
    if (FromUser()) edit_.Exit();
  }
  // A key was released; the text already holds what it typed.
  void KeyReleased(const QKeyEvent& event) {
    // Holding a key down makes Qt send a release for each repeat. Those are dropped, so the model
    // gets one KeyUp when the key really comes up.
    if (!FromUser() || event.isAutoRepeat()) return;
    int key = VirtualKeyOf(event.key());
    // Keys that VirtualKeyOf answers with 0 fall back to Qt's code when that lies in the ASCII
    // range, where Qt's codes equal the characters: the A key would pass as 0x41. Above that range
    // the key stays 0 and KeyUp is still called.
    if (key == 0 && event.key() > 0 && event.key() < 0x80) key = event.key();
    edit_.KeyUp(key, ShiftStateOf(event.modifiers()));
  }

 protected:
  void SyncOwn() override {
    QString text = ToQt(edit_.Text());
    // setText moves the cursor to the end and drops the selection. When the model already holds
    // what the user typed the texts are equal, and the cursor stays where the user is typing.
    if (widget_->text() != text) widget_->setText(text);
    widget_->setReadOnly(edit_.readOnly);
    // A model limit of 0 or less means no limit of its own, and the edit gets 32767, which is
    // QLineEdit's default. A limit of 10 is passed on as 10.
    widget_->setMaxLength(edit_.maxLength > 0 ? edit_.maxLength : 32767);
  }

 private:
  ui::Edit& edit_;
  EditWidget* widget_;
};

// The view's answer decides among three ways: 0 swallows the key, the same character lets
// QLineEdit insert it as usual, and a different one is inserted here in its place. Keys without a
// character go straight to QLineEdit.
void EditWidget::keyPressEvent(QKeyEvent* event) {
  char typed = uiqt::TypedCharacter(*event);
  if (typed && view_) {
    char taken = view_->TypedCharacter(typed);
    if (taken == 0) {
      event->accept();
      return;
    }
    if (taken != typed) {
      // insert() does not look at the read-only state, so it is checked here. The cast matters
      // where char is signed: a character of 0x80 or more would be negative and fail the
      // comparison. If 'a' comes back as 'A', 'A' goes in at the cursor; a replacement below 0x20
      // inserts nothing, yet the key still counts as handled.
      if (!isReadOnly() && static_cast<unsigned char>(taken) >= 0x20) insert(QString(QChar(taken)));
      event->accept();
      return;
    }
  }
  QLineEdit::keyPressEvent(event);
}

void EditWidget::focusOutEvent(QFocusEvent* event) {
  QLineEdit::focusOutEvent(event);
  if (view_) view_->FocusLeft();
}

void EditWidget::keyReleaseEvent(QKeyEvent* event) {
  QLineEdit::keyReleaseEvent(event);
  if (view_) view_->KeyReleased(*event);
}

// ---------------------------------------------------------------- check box, radio group

class CheckBoxView : public View {
 public:
  CheckBoxView(QtBackend& backend, ui::CheckBox& box, View* parent) : View(backend, box, parent), box_(box) {
    widget_ = new QCheckBox(parent->ChildArea());
    SetWidget(widget_);
    QObject::connect(widget_, &QCheckBox::clicked, Guard(), [this] {
      if (!FromUser()) return;
      // Qt has flipped the mark by now, while the model decides for itself in Click. The
      // setChecked below shows the model's state, so the two agree even if Click left it as it
      // was.
      box_.Click();
      // Stays in force to the end of the lambda, marking the write to the widget as the program's
      // own and not the user's.
      QtBackend::RefreshScope quiet(Backend());
      widget_->setChecked(box_.Checked());
    });
  }

 protected:
  void SyncOwn() override {
    widget_->setText(ToQt(box_.Caption()));
    widget_->setChecked(box_.Checked());
  }

 private:
  ui::CheckBox& box_;
  QCheckBox* widget_;
};

// The ids in the button group are the item indexes, so a click hands its id straight to the model
// and ShowIndex finds the button to mark by the same number.
class RadioGroupView : public View {
 public:
  RadioGroupView(QtBackend& backend, ui::RadioGroup& group, View* parent)
      : View(backend, group, parent), group_(group) {
    box_ = new QGroupBox(parent->ChildArea());
    grid_ = new QGridLayout(box_);
    grid_->setContentsMargins(8, 4, 8, 4);
    grid_->setVerticalSpacing(2);
    buttons_ = new QButtonGroup(box_);
    SetWidget(box_);
    QObject::connect(buttons_, &QButtonGroup::idClicked, Guard(), [this](int index) {
      if (!FromUser()) return;
      group_.Choose(index);
      QtBackend::RefreshScope quiet(Backend());
      // The model may settle on another index than the one clicked, so the marks are set again
      // from what it now holds.
      ShowIndex();
    });
  }

  bool Deferred(ui::Property property) const override { return property == ui::Property::Items; }

 protected:
  void SyncOwn() override {
    box_->setTitle(ToQt(group_.Caption()));
    std::vector<std::string> shown;
    for (QAbstractButton* button : buttons_->buttons()) shown.push_back(FromQt(button->text()));
    // The buttons' own texts serve as the record of what is shown, in the order they were added,
    // which is item order. Buttons are made anew just when a text, the count or the column setting
    // differs; a change of the index alone reaches ShowIndex without that.
    if (shown != group_.Items() || columns_ != group_.columns) Rebuild();
    ShowIndex();
  }

 private:
  void Rebuild() {
    // buttons() returns a copy of the list, so taking buttons out of the group inside the loop
    // does not disturb the iteration. Deleting a button also takes it out of the grid.
    for (QAbstractButton* button : buttons_->buttons()) {
      buttons_->removeButton(button);
      delete button;
    }
    // The model's value is kept as it is, before the clamp below. If the clamped 1 were stored for
    // a setting of 0, the comparison in SyncOwn would differ at each sync and rebuild every time.
    columns_ = group_.columns;
    int columns = std::max(columns_, 1);
    int count = group_.ItemCount();
    // Rounds up so that the last column may be short: 7 items in 3 columns give (7 + 2) / 3 = 3
    // rows, and item 4 lands in row 1 of column 1.
    int rows = (count + columns - 1) / columns;
    for (int i = 0; i < count; ++i) {
      auto* button = new QRadioButton(ToQt(group_.Item(i)), box_);
      buttons_->addButton(button, i);
      // Items fill the first column top to bottom, then the next.
      grid_->addWidget(button, rows ? i % rows : 0, rows ? i / rows : 0);
    }
  }

  void ShowIndex() {
    int index = group_.ItemIndex();
    // An exclusive group refuses to uncheck its checked button, so an index of -1 could not clear
    // the marks. Exclusiveness is lifted for the loop and put back after it.
    buttons_->setExclusive(false);
    for (QAbstractButton* button : buttons_->buttons()) button->setChecked(buttons_->id(button) == index);
    buttons_->setExclusive(true);
  }

  ui::RadioGroup& group_;
  QGroupBox* box_;
  QGridLayout* grid_;
  QButtonGroup* buttons_;
  // The column setting the present grid was laid out for.
  int columns_ = 1;
};

// ---------------------------------------------------------------- lists

// Sets a list widget's texts, reusing the items that are there.
void SetListTexts(QListWidget* list, const std::vector<std::string>& items) {
  // Surplus rows go from the end, and since takeItem gives up ownership they must be deleted here.
  // With three rows shown and two items, row 2 goes and rows 0 and 1 are compared.
  int count = static_cast<int>(items.size());
  while (list->count() > count) delete list->takeItem(list->count() - 1);
  for (int i = 0; i < count; ++i) {
    QString text = ToQt(items[i]);
    if (i < list->count()) {
      // An equal text is left alone, which spares the list an itemChanged signal and a repaint.
      if (list->item(i)->text() != text) list->item(i)->setText(text);
    } else {
      list->addItem(text);
    }
  }
}

// An index outside the list, such as -1 or 5 in a list of five, leaves no row current and nothing
// selected.
void ShowListIndex(QListWidget* list, int index) {
  if (index >= 0 && index < list->count()) {
    list->setCurrentRow(index);
  } else {
    list->setCurrentRow(-1);
    list->clearSelection();
  }
}

// Reports the user's choices in a list widget: a change of the selection by
// mouse or keys, and a click on the item already chosen. (The current row alone
// also moves when the list merely takes the focus.)
class ListChoices : public QObject {
 public:
  ListChoices(QListWidget* list, QObject* guard, std::function<bool()> fromUser, std::function<void(int)> choose)
      : list_(list) {
    // Mouse presses are delivered to the viewport of a scrolling list, not to the list itself, so
    // the filter has to sit there.
    list->viewport()->installEventFilter(this);
    // On a press the filter first clears the flag; if the selection then changes, the row is
    // reported here and the flag set, so the itemClicked that follows the release stays quiet. A
    // click on the selected row changes no selection, the flag stays false, and itemClicked
    // reports it.
    QObject::connect(list, &QListWidget::itemSelectionChanged, guard, [=, this] {
      if (!fromUser()) return;
      QList<QListWidgetItem*> selected = list->selectedItems();
      // A selection that was merely cleared is no choice and is not reported.
      if (selected.isEmpty()) return;
      changedDuringPress_ = true;
      choose(list->row(selected.first()));
    });
    QObject::connect(list, &QListWidget::itemClicked, guard, [=, this](QListWidgetItem* item) {
      if (!fromUser() || changedDuringPress_) return;
      choose(list->row(item));
    });
  }
  ~ListChoices() override {
    // The QPointer reads null if the list was destroyed first.
    if (list_) list_->viewport()->removeEventFilter(this);
  }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::MouseButtonPress) changedDuringPress_ = false;
    // False lets the press go on to the list, which still has to select the row.
    return false;
  }

 private:
  QPointer<QListWidget> list_;
  bool changedDuringPress_ = false;
};

class ListBoxView : public View {
 public:
  ListBoxView(QtBackend& backend, ui::ListBox& list, View* parent) : View(backend, list, parent), list_(list) {
    widget_ = new QListWidget(parent->ChildArea());
    widget_->setUniformItemSizes(true);
    SetWidget(widget_);
    // While dirty is set the widget may still show old items, so a row number could mean a
    // different item in the model. Such input is ignored until the sync has run.
    choices_ = std::make_unique<ListChoices>(
        widget_, Guard(), [this] { return FromUser() && !dirty; }, [this](int row) { list_.Choose(row); });
    QObject::connect(widget_, &QListWidget::itemDoubleClicked, Guard(), [this](QListWidgetItem* item) {
      if (!FromUser() || dirty) return;
      list_.DoubleClick(widget_->row(item));
    });
  }

  bool Deferred(ui::Property property) const override { return property == ui::Property::Items; }

 protected:
  void SyncOwn() override {
    SetListTexts(widget_, list_.Items());
    // Must follow the texts. If a list grows from 3 to 5 rows, index 4 would be out of range
    // before the new rows exist and the selection would be cleared.
    ShowListIndex(widget_, list_.ItemIndex());
  }

 private:
  ui::ListBox& list_;
  QListWidget* widget_;
  std::unique_ptr<ListChoices> choices_;
};

class CheckListBoxView : public View {
 public:
  CheckListBoxView(QtBackend& backend, ui::CheckListBox& list, View* parent)
      : View(backend, list, parent), list_(list) {
    widget_ = new QListWidget(parent->ChildArea());
    widget_->setUniformItemSizes(true);
    SetWidget(widget_);
    choices_ = std::make_unique<ListChoices>(
        widget_, Guard(), [this] { return FromUser() && !dirty; }, [this](int row) { list_.Choose(row); });
    // itemChanged tells of any change to an item, its text included, not just of its box.
    // Comparing the box with the model's mark picks out the user's clicks.
    QObject::connect(widget_, &QListWidget::itemChanged, Guard(), [this](QListWidgetItem* item) {
      if (!FromUser() || dirty) return;
      int row = widget_->row(item);
      bool shown = item->checkState() == Qt::Checked;
      if (row >= 0 && shown != list_.Checked(row)) list_.ClickCheck(row);
      // ShowChecks may write to items and so raise itemChanged again from inside this handler. The
      // scope keeps those signals from being taken for more clicks.
      QtBackend::RefreshScope quiet(Backend());
      ShowChecks();
    });
  }

  bool Deferred(ui::Property property) const override { return property == ui::Property::Items; }

 protected:
  void SyncOwn() override {
    SetListTexts(widget_, list_.Items());
    // Runs after the texts, since it walks the widget's rows and freshly added ones still need
    // their box.
    ShowChecks();
    ShowListIndex(widget_, list_.ItemIndex());
  }

 private:
  void ShowChecks() {
    for (int i = 0; i < widget_->count(); ++i) {
      QListWidgetItem* item = widget_->item(i);
      item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
      Qt::CheckState state = list_.Checked(i) ? Qt::Checked : Qt::Unchecked;
      // A new item has no state yet and would show no box at all.
      if (!item->data(Qt::CheckStateRole).isValid() || item->checkState() != state) item->setCheckState(state);
    }
  }

  ui::CheckListBox& list_;
  QListWidget* widget_;
  std::unique_ptr<ListChoices> choices_;
};

class ComboBoxView : public View {
 public:
  ComboBoxView(QtBackend& backend, ui::ComboBox& combo, View* parent) : View(backend, combo, parent), combo_(combo) {
    widget_ = new QComboBox(parent->ChildArea());
    widget_->setMaxVisibleItems(20);
    SetWidget(widget_);
    // activated is raised for a choice the user makes, even of the item already current, and not
    // for setCurrentIndex, so choosing the same item again still reaches the model.
    QObject::connect(widget_, &QComboBox::activated, Guard(), [this](int index) {
      if (!FromUser() || dirty) return;
      combo_.Choose(index);
    });
    QObject::connect(widget_, &QComboBox::editTextChanged, Guard(), [this](const QString& text) {
      // A drop-down list has no field to type in, so its text comes from the chosen item through
      // Choose and not from here.
      if (!FromUser() || dirty || combo_.dropDownList) return;
      combo_.SetText(FromQt(text));
    });
  }

  bool Deferred(ui::Property property) const override { return property == ui::Property::Items; }

 protected:
  void SyncOwn() override {
    // Comes first because setEditText further down works on the edit field, which exists just
    // while the combo box is editable.
    widget_->setEditable(!combo_.dropDownList);
    std::vector<std::string> shown;
    for (int i = 0; i < widget_->count(); ++i) shown.push_back(FromQt(widget_->itemText(i)));
    if (shown != combo_.Items()) {
      widget_->clear();
      for (const auto& item : combo_.Items()) widget_->addItem(ToQt(item));
    }
    // Clearing and refilling moves the current index by itself, since the first item added to an
    // empty list can become current. The model's index is therefore set after the refill.
    widget_->setCurrentIndex(combo_.ItemIndex());
    // Typed text that is no item of the list has an index below 0. It is written after the index
    // because a change of index rewrites the edit field.
    if (!combo_.dropDownList && combo_.ItemIndex() < 0) widget_->setEditText(ToQt(combo_.Text()));
  }

 private:
  ui::ComboBox& combo_;
  QComboBox* widget_;
};

// ---------------------------------------------------------------- bars

class ScrollBarView;

class ScrollBarWidget : public QScrollBar {
 public:
  ScrollBarWidget(QWidget* parent, ScrollBarView* view) : QScrollBar(parent), view_(view) {}

 protected:
  void leaveEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  ViewLink<ScrollBarView> view_;
};

class ScrollBarView : public View {
 public:
  ScrollBarView(QtBackend& backend, ui::ScrollBar& bar, View* parent) : View(backend, bar, parent), bar_(bar) {
    widget_ = new ScrollBarWidget(parent->ChildArea(), this);
    SetWidget(widget_);
    // The range and value are set again from the model afterwards, since SetPosition may settle on
    // another value. Those writes can raise valueChanged from within this handler, and the scope
    // stops them from going round again.
    QObject::connect(widget_, &QScrollBar::valueChanged, Guard(), [this](int value) {
      if (!FromUser()) return;
      bar_.SetPosition(value);
      QtBackend::RefreshScope quiet(Backend());
      SyncOwn();
    });
  }

  void MouseLeft() {
    if (FromUser()) bar_.MouseLeave();
  }
  // The user holds the bar from a press until the release; a bar hidden in
  // between is let go of too.
  void Pressed() {
    if (FromUser()) bar_.BeginTracking();
  }
  void Released() {
    // Both a release and a hide lead here, so the Tracking test makes a second call do nothing.
    // FromUser is not asked: a bar the program hides in mid-drag must end its tracking as well.
    if (bar_.Tracking()) bar_.EndTracking();
  }

 protected:
  void SyncOwn() override {
    widget_->setOrientation(bar_.vertical ? Qt::Vertical : Qt::Horizontal);
    // The range goes before the value, because Qt clamps a value to the range in force. Going from
    // 0..10 to 0..100 with position 50, the reverse order would stop at 10.
    widget_->setRange(bar_.Min(), bar_.Max());
    widget_->setPageStep(std::max(bar_.largeChange, 1));
    widget_->setSingleStep(1);
    widget_->setValue(bar_.Position());
  }

 private:
  ui::ScrollBar& bar_;
  ScrollBarWidget* widget_;
};

void ScrollBarWidget::leaveEvent(QEvent* event) {
  QScrollBar::leaveEvent(event);
  if (view_) view_->MouseLeft();
}

void ScrollBarWidget::mousePressEvent(QMouseEvent* event) {
  // Before the bar acts on the press: the position it sets comes from the user.
  if (view_ && event->button() == Qt::LeftButton) view_->Pressed();
  QScrollBar::mousePressEvent(event);
}

void ScrollBarWidget::mouseReleaseEvent(QMouseEvent* event) {
  // Qt handles the release first, so a last change of position still arrives while the model is
  // tracking.
  QScrollBar::mouseReleaseEvent(event);
  if (view_ && event->button() == Qt::LeftButton) view_->Released();
}

void ScrollBarWidget::hideEvent(QHideEvent* event) {
  QScrollBar::hideEvent(event);
  if (view_) view_->Released();
}

class ProgressBarView : public View {
 public:
  ProgressBarView(QtBackend& backend, ui::ProgressBar& bar, View* parent) : View(backend, bar, parent), bar_(bar) {
    widget_ = new QProgressBar(parent->ChildArea());
    widget_->setTextVisible(false);
    SetWidget(widget_);
  }

 protected:
  void SyncOwn() override {
    // No value is set in this mode. When marquee is turned off, the next sync passes on to the
    // lines below, which bring back both range and value.
    if (bar_.marquee) {
      // A range of 0..0 makes Qt's bar run to and fro.
      widget_->setRange(0, 0);
      return;
    }
    // The upper end is kept from falling below the lower one: Min 10 with Max 4 gives 10..10.
    widget_->setRange(bar_.Min(), std::max(bar_.Max(), bar_.Min()));
    widget_->setValue(bar_.Position());
  }

 private:
  ui::ProgressBar& bar_;
  QProgressBar* widget_;
};

// ---------------------------------------------------------------- picture

class ImageView : public View {
 public:
  ImageView(QtBackend& backend, ui::Image& image, View* parent) : View(backend, image, parent), image_(image) {
    widget_ = new QLabel(parent->ChildArea());
    widget_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    SetWidget(widget_);
  }

  // A sync converts the whole picture anew, so changes of the pixels wait for a later sync instead
  // of each causing a conversion at once.
  bool Deferred(ui::Property property) const override { return property == ui::Property::Pixels; }

 protected:
  void SyncOwn() override {
    // With stretch the picture is scaled to the label's size; without it, it keeps its own size in
    // the top left corner set in the constructor.
    widget_->setScaledContents(image_.stretch);
    if (image_.Picture().Empty()) {
      widget_->clear();
    } else {
      widget_->setPixmap(QPixmap::fromImage(ToQImage(image_.Picture())));
    }
  }

 private:
  ui::Image& image_;
  QLabel* widget_;
};

}  // namespace

// The view classes live in an unnamed namespace, so other code gets them through these functions
// and sees plain View pointers. The caller owns the result. The parent must not be null, as the
// constructors here ask it for the area to put their widget in.
std::unique_ptr<View> MakeButtonView(QtBackend& backend, ui::Button& button, View* parent) {
  return std::make_unique<ButtonView>(backend, button, parent);
}
std::unique_ptr<View> MakeLabelView(QtBackend& backend, ui::Label& label, View* parent) {
  return std::make_unique<LabelView>(backend, label, parent);
}
std::unique_ptr<View> MakeEditView(QtBackend& backend, ui::Edit& edit, View* parent) {
  return std::make_unique<EditView>(backend, edit, parent);
}
std::unique_ptr<View> MakeCheckBoxView(QtBackend& backend, ui::CheckBox& box, View* parent) {
  return std::make_unique<CheckBoxView>(backend, box, parent);
}
std::unique_ptr<View> MakeRadioGroupView(QtBackend& backend, ui::RadioGroup& group, View* parent) {
  return std::make_unique<RadioGroupView>(backend, group, parent);
}
std::unique_ptr<View> MakeListBoxView(QtBackend& backend, ui::ListBox& list, View* parent) {
  return std::make_unique<ListBoxView>(backend, list, parent);
}
std::unique_ptr<View> MakeComboBoxView(QtBackend& backend, ui::ComboBox& combo, View* parent) {
  return std::make_unique<ComboBoxView>(backend, combo, parent);
}
std::unique_ptr<View> MakeCheckListBoxView(QtBackend& backend, ui::CheckListBox& list, View* parent) {
  return std::make_unique<CheckListBoxView>(backend, list, parent);
}
std::unique_ptr<View> MakeScrollBarView(QtBackend& backend, ui::ScrollBar& bar, View* parent) {
  return std::make_unique<ScrollBarView>(backend, bar, parent);
}
std::unique_ptr<View> MakeProgressBarView(QtBackend& backend, ui::ProgressBar& bar, View* parent) {
  return std::make_unique<ProgressBarView>(backend, bar, parent);
}
std::unique_ptr<View> MakeImageView(QtBackend& backend, ui::Image& image, View* parent) {
  return std::make_unique<ImageView>(backend, image, parent);
}

}  // namespace uiqt
