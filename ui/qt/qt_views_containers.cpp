// Windows and the controls that hold others: forms, panels, group boxes, page
// controls and their sheets, and the status bar.
#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QFrame>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <functional>

#include "ui/qt/qt_backend.h"
#include "ui/qt/qt_convert.h"
#include "ui/qt/qt_icons.h"
#include "ui/qt/qt_view.h"

namespace uiqt {
namespace {

// How long the window system takes to draw a new window's frame.
constexpr int kFrameSettleMs = 250;

// A widget that lays out its children again whenever it is resized, and when a
// child asks for it because the size it wants changed (a menu bar whose titles
// changed their language, for one). The widget may outlive its view while it
// waits for deletion: then it does nothing.
template <class Base>
class AreaWidget : public Base {
 public:
  using Base::Base;
  void SetRelayout(const View* view, std::function<void()> relayout) {
    guard_ = view->Guard();
    relayout_ = std::move(relayout);
  }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    Base::resizeEvent(event);
    Relayout();
  }
  bool event(QEvent* event) override {
    const bool handled = Base::event(event);
    if (event->type() == QEvent::LayoutRequest) Relayout();
    return handled;
  }

 private:
  void Relayout() {
    if (guard_ && relayout_) relayout_();
  }
  QPointer<QObject> guard_;
  std::function<void()> relayout_;
};

// Finds the first visible, enabled button of a form with a flag set.
ui::Button* FindButton(ui::Component& root, bool cancel) {
  for (auto& child : root.Children()) {
    if (child->GetKind() == ui::Kind::Button) {
      auto& button = static_cast<ui::Button&>(*child);
      if ((cancel ? button.isCancel : button.isDefault) && button.Visible() && button.Enabled()) return &button;
    }
    if (!child->Visible()) continue;
    if (ui::Button* found = FindButton(*child, cancel)) return found;
  }
  return nullptr;
}

// ---------------------------------------------------------------- forms

class FormView;

class FormWindow : public QWidget {
 public:
  explicit FormWindow(FormView* view);

 protected:
  bool event(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  ViewLink<FormView> view_;
};

class FormView : public WindowView {
 public:
  FormView(QtBackend& backend, ui::Form& form) : WindowView(backend, form, nullptr), form_(form) {
    window_ = new FormWindow(this);
    window_->setAttribute(Qt::WA_DeleteOnClose, false);
    window_->setWindowIcon(ProgramIcon());
    SetWidget(window_);
  }

  QWidget* ChildArea() const override { return window_; }

  void ChildrenBuilt() override {
    built_ = true;
    ApplyVisibility();
  }

  void Refresh(ui::Property property) override {
    switch (property) {
      case ui::Property::Visible:
        ApplyVisibility();
        break;
      case ui::Property::Value:
        if (modalLoop_ && form_.ModalLoopDone()) modalLoop_->quit();
        break;
      case ui::Property::Bounds:
        ApplyBounds();
        break;
      case ui::Property::Caption:
        window_->setWindowTitle(ToQt(form_.Caption()));
        break;
      default:
        View::Refresh(property);
        break;
    }
  }

  void ShowWindow(bool modal) override {
    Qt::WindowFlags flags = Flags();
    if (window_->windowFlags() != flags && !window_->isVisible()) window_->setWindowFlags(flags);
    if (!window_->isVisible()) window_->setWindowModality(modal ? Qt::ApplicationModal : Qt::NonModal);
    window_->winId();  // the platform's window, which knows its frame where the platform does
    ApplySize();
    FitToScreen();
    if (form_.centred) Centre();
    SetTransientParent();
    if (window_->isVisible()) {
      window_->raise();  // shown again: to the front
    } else {
      window_->show();
      // The window system draws its frame once the window is up: the window
      // fits again when the frame came out larger than taken.
      QTimer::singleShot(kFrameSettleMs, Guard(), [this] {
        if (window_->isVisible() && !FitsScreen()) {
          FitToScreen();
          KeepOnScreen();
        }
      });
    }
    window_->activateWindow();
  }

  void HideWindow() override {
    window_->hide();
    window_->setWindowModality(Qt::NonModal);
  }

  void SetModalLoop(QEventLoop* loop) override { modalLoop_ = loop; }

  // ---- from the window
  void UserClose() {
    if (FromUser()) form_.CloseByFrame();
  }
  void UserDoubleClick() {
    if (FromUser()) form_.DoubleClick();
  }
  void Resized() { Backend().AreaResized(*this); }
  void ActivationChanged(bool active) {
    bool was = active_;
    active_ = active;
    if (was && !active && FromUser()) form_.Deactivate();
  }
  // Escape presses the cancel button, and closes a dialog without one as its
  // frame's close button does; Return presses the focused button, else the
  // default one.
  bool DialogKey(int key) {
    if (!FromUser()) return false;
    bool cancel = key == Qt::Key_Escape;
    if (!cancel && key != Qt::Key_Return && key != Qt::Key_Enter) return false;
    if (!cancel) {
      if (auto* focused = qobject_cast<QPushButton*>(window_->focusWidget()); focused && focused->isEnabled()) {
        focused->click();
        return true;
      }
    }
    ui::Button* button = FindButton(form_, cancel);
    if (!button) {
      if (!cancel || !IsDialog()) return false;
      form_.CloseByFrame();
      return true;
    }
    button->Click();
    return true;
  }

 protected:
  void SyncCommon() override {
    window_->setEnabled(form_.Enabled());
    QColor color = ToQColor(form_.Color());
    if (color.isValid()) {
      QPalette palette = window_->palette();
      palette.setColor(QPalette::Window, color);
      window_->setPalette(palette);
      window_->setAutoFillBackground(true);
    }
    if (!form_.FontName().empty() || form_.FontSize() > 0) window_->setFont(ComponentFont());
  }

  void SyncOwn() override {
    window_->setWindowTitle(ToQt(form_.Caption()));
    window_->setMaximumWidth(form_.maxWidth > 0 ? form_.maxWidth : QWIDGETSIZE_MAX);
    window_->setMinimumSize(std::max(form_.minWidth, 0), std::max(form_.minHeight, 0));
    if (!window_->isVisible()) ApplySize();
    ApplyVisibility();
  }

 private:
  bool IsMain() const { return &form_ == Backend().MainForm() || form_.showOnTaskBar; }
  // A window of the program's dialogs: not the main window, a tool window or a splash.
  bool IsDialog() const { return !IsMain() && !form_.toolWindow && !form_.splash; }

  Qt::WindowFlags Flags() const {
    if (form_.splash) {
      Qt::WindowFlags flags = Qt::SplashScreen | Qt::FramelessWindowHint;
      if (form_.stayOnTop) flags |= Qt::WindowStaysOnTopHint;
      return flags;
    }
    bool main = IsMain();
    Qt::WindowFlags flags = main ? Qt::Window : form_.toolWindow ? Qt::Tool : Qt::Dialog;
    if (!main) flags |= Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint;
    if (form_.stayOnTop) flags |= Qt::WindowStaysOnTopHint;
    return flags;
  }

  void ApplySize() {
    if (form_.Width() > 0 && form_.Height() > 0) {
      if (window_->size() != QSize(form_.Width(), form_.Height())) window_->resize(form_.Width(), form_.Height());
    } else {
      window_->adjustSize();
    }
  }

  void ApplyBounds() {
    ApplySize();
    if (!form_.centred) window_->move(form_.Bounds().left, form_.Bounds().top);
  }

  // The part of the screen windows may take (the desktop less its panels).
  QRect ScreenArea() const {
    QScreen* screen = window_->screen();
    if (!screen) screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
  }

  // The frame the window system draws around the window. Until it has drawn
  // one the title bar is taken to be as high as the style draws one, so a
  // window never loses its top or bottom under a frame that comes later.
  QMargins Frame() const {
    QMargins frame;
    if (window_->isVisible()) {
      const QRect outer = window_->frameGeometry();
      const QRect inner = window_->geometry();
      frame = QMargins(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                       outer.bottom() - inner.bottom());
    } else if (window_->windowHandle()) {
      frame = window_->windowHandle()->frameMargins();
    }
    // A frame with a side of negative width is one the window system is still
    // putting up (Qt measures it on the window system's frame window, which
    // starts as a single pixel): the window has none yet.
    if (frame.left() < 0 || frame.top() < 0 || frame.right() < 0 || frame.bottom() < 0) frame = QMargins();
    if (form_.splash) return frame;
    const int title = window_->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, window_);
    frame.setTop(std::max(frame.top(), title));
    return frame;
  }

  bool FitsScreen() const {
    const QRect area = ScreenArea();
    if (area.isEmpty()) return true;
    const QMargins frame = Frame();
    return area.contains(window_->geometry().marginsAdded(frame));
  }

  // A window larger than the screen's free area gives way, down to its
  // minimum size.
  void FitToScreen() {
    const QRect area = ScreenArea();
    if (area.isEmpty()) return;
    const QMargins frame = Frame();
    const QSize room(area.width() - frame.left() - frame.right(), area.height() - frame.top() - frame.bottom());
    const QSize size = window_->size().boundedTo(room).expandedTo(window_->minimumSize());
    if (size != window_->size()) window_->resize(size);
  }

  // Places the window so that it lies, frame and all, at the given place or,
  // where that leaves the screen's free area, inside it (its top left corner
  // first when it is larger).
  void PlaceFrame(QPoint outerTopLeft) {
    const QRect area = ScreenArea();
    const QMargins frame = Frame();
    QRect outer(outerTopLeft, window_->size().grownBy(frame));
    if (!area.isEmpty()) {
      outer.moveLeft(std::max(area.left(), std::min(outer.left(), area.right() + 1 - outer.width())));
      outer.moveTop(std::max(area.top(), std::min(outer.top(), area.bottom() + 1 - outer.height())));
    }
    // The window's own rectangle: the window system puts its frame around it.
    const QRect inner = outer.marginsRemoved(frame);
    if (inner != window_->geometry()) window_->setGeometry(inner);
  }

  void KeepOnScreen() { PlaceFrame(window_->geometry().marginsAdded(Frame()).topLeft()); }

  void Centre() {
    QRect over;
    QWidget* main = Backend().MainForm() && Backend().MainForm() != &form_ ? Backend().WidgetOf(*Backend().MainForm())
                                                                          : nullptr;
    if (main && main->isVisible()) {
      over = main->frameGeometry();
    } else {
      over = ScreenArea();
      if (over.isEmpty()) return;
    }
    const QSize outer = window_->size().grownBy(Frame());
    PlaceFrame(over.center() - QPoint(outer.width() / 2, outer.height() / 2));
  }

  void SetTransientParent() {
    if (!Backend().MainForm() || Backend().MainForm() == &form_) return;
    QWidget* main = Backend().WidgetOf(*Backend().MainForm());
    if (!main) return;
    window_->winId();
    main->winId();
    if (window_->windowHandle() && main->windowHandle()) {
      window_->windowHandle()->setTransientParent(main->windowHandle());
    }
  }

  // A window is shown once its children are there: shown before, it would
  // come up as an empty box of the window colour (Qt paints a splash the
  // moment it is shown), its children filled in later.
  void ApplyVisibility() {
    if (!built_) return;
    if (form_.Visible()) {
      if (!form_.ShowingModal() && !window_->isVisible()) ShowWindow(false);
    } else if (window_->isVisible()) {
      HideWindow();
    }
  }

  ui::Form& form_;
  FormWindow* window_;
  QPointer<QEventLoop> modalLoop_;
  bool active_ = false;
  bool built_ = false;  // the views of the form's children are made
};

FormWindow::FormWindow(FormView* view) : QWidget(nullptr, Qt::Window), view_(view) {}

bool FormWindow::event(QEvent* event) {
  const bool handled = QWidget::event(event);
  // A child's wanted size changed: the aligned children share the area anew.
  if (event->type() == QEvent::LayoutRequest && view_) view_->Resized();
  return handled;
}

void FormWindow::closeEvent(QCloseEvent* event) {
  // The model decides: a frame close may end a modal loop or hide the form.
  event->ignore();
  if (view_) view_->UserClose();
}

void FormWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (view_) view_->Resized();
}

void FormWindow::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::ActivationChange && view_) view_->ActivationChanged(isActiveWindow());
}

void FormWindow::mouseDoubleClickEvent(QMouseEvent* event) {
  if (view_) view_->UserDoubleClick();
  QWidget::mouseDoubleClickEvent(event);
}

void FormWindow::keyPressEvent(QKeyEvent* event) {
  if (view_ && event->modifiers() == Qt::NoModifier && view_->DialogKey(event->key())) return;
  QWidget::keyPressEvent(event);
}

// ---------------------------------------------------------------- panels and group boxes

class PanelWidget : public AreaWidget<QFrame> {
 public:
  using AreaWidget<QFrame>::AreaWidget;
  QString caption;

 protected:
  void paintEvent(QPaintEvent* event) override {
    QFrame::paintEvent(event);
    if (caption.isEmpty()) return;
    QPainter painter(this);
    painter.drawText(contentsRect(), Qt::AlignCenter, caption);
  }
};

class PanelView : public View {
 public:
  PanelView(QtBackend& backend, ui::Component& panel, View* parent) : View(backend, panel, parent) {
    panel_ = new PanelWidget(parent->ChildArea());
    panel_->setFrameStyle(QFrame::Panel | QFrame::Raised);
    panel_->setLineWidth(1);
    panel_->SetRelayout(this, [this] { Backend().LayOut(*this); });
    SetWidget(panel_);
  }
  QWidget* ChildArea() const override { return panel_; }

 protected:
  void SyncOwn() override {
    panel_->caption = ToQt(Model().Caption());
    panel_->update();
  }

 private:
  PanelWidget* panel_;
};

class GroupBoxView : public View {
 public:
  GroupBoxView(QtBackend& backend, ui::GroupBox& box, View* parent) : View(backend, box, parent) {
    box_ = new AreaWidget<QGroupBox>(parent->ChildArea());
    box_->SetRelayout(this, [this] { Backend().LayOut(*this); });
    SetWidget(box_);
  }
  QWidget* ChildArea() const override { return box_; }
  QRect ClientRect() const override {
    // Aligned children keep clear of the frame and the caption.
    int top = box_->fontMetrics().height() + 2;
    return box_->rect().adjusted(3, top, -3, -3);
  }

 protected:
  void SyncOwn() override { box_->setTitle(ToQt(Model().Caption())); }

 private:
  AreaWidget<QGroupBox>* box_;
};

// ---------------------------------------------------------------- pages

class TabSheetView;

class PageControlView : public View {
 public:
  PageControlView(QtBackend& backend, ui::PageControl& pages, View* parent)
      : View(backend, pages, parent), pages_(pages) {
    tabs_ = new QTabWidget(parent->ChildArea());
    tabs_->setDocumentMode(false);
    SetWidget(tabs_);
    QObject::connect(tabs_, &QTabWidget::currentChanged, Guard(), [this](int index) {
      if (!FromUser() || index < 0) return;
      if (ui::TabSheet* sheet = SheetOf(tabs_->widget(index))) pages_.SetActivePage(sheet);
    });
  }

  void ChildAdded(View& child) override {
    if (child.Model().GetKind() != ui::Kind::TabSheet || !child.Widget()) return;
    // The tab goes where its sheet stands among the sheets that are shown.
    int index = 0;
    for (auto& sibling : pages_.Children()) {
      if (sibling.get() == &child.Model()) break;
      if (View* view = Backend().ViewOf(*sibling); view && view->Widget() && tabs_->indexOf(view->Widget()) >= 0) {
        ++index;
      }
    }
    tabs_->insertTab(index, child.Widget(), ToQt(child.Model().Caption()));
    SyncOwn();
  }

  void SheetChanged(View& sheet) {
    int index = tabs_->indexOf(sheet.Widget());
    if (index < 0) return;
    tabs_->setTabText(index, ToQt(sheet.Model().Caption()));
    tabs_->setTabToolTip(index, ToQt(sheet.Model().Hint()));
    tabs_->setTabEnabled(index, sheet.Model().Enabled());
    // Only a change: setting a tab's visibility as it was would also forget that
    // the tabs must be measured again (a caption changed while the window was
    // hidden would keep the width of the one before).
    const bool visible = static_cast<ui::TabSheet&>(sheet.Model()).tabVisible;
    if (tabs_->isTabVisible(index) != visible) tabs_->setTabVisible(index, visible);
  }

 protected:
  void SyncOwn() override {
    for (auto& child : pages_.Children()) {
      if (View* view = Backend().ViewOf(*child)) SheetChanged(*view);
    }
    if (ui::TabSheet* active = pages_.ActivePage()) {
      if (QWidget* page = Backend().WidgetOf(*active)) tabs_->setCurrentWidget(page);
    }
  }

 private:
  ui::TabSheet* SheetOf(QWidget* page) const {
    for (auto& child : pages_.Children()) {
      if (child->GetKind() == ui::Kind::TabSheet && Backend().WidgetOf(*child) == page) {
        return static_cast<ui::TabSheet*>(child.get());
      }
    }
    return nullptr;
  }

  ui::PageControl& pages_;
  QTabWidget* tabs_;
};

class TabSheetView : public View {
 public:
  TabSheetView(QtBackend& backend, ui::TabSheet& sheet, View* parent) : View(backend, sheet, parent) {
    page_ = new AreaWidget<QWidget>();
    page_->SetRelayout(this, [this] { Backend().AreaResized(*this); });
    SetWidget(page_);
  }
  QWidget* ChildArea() const override { return page_; }

  void Refresh(ui::Property property) override {
    if (property == ui::Property::Bounds) return;  // the page control sizes its sheets
    View::Refresh(property);
  }

 protected:
  // The page control shows and hides its sheets; a sheet's own state goes on its tab.
  void SyncCommon() override {
    QColor color = ToQColor(Model().Color());
    if (color.isValid()) {
      QPalette palette = page_->palette();
      palette.setColor(QPalette::Window, color);
      page_->setPalette(palette);
      page_->setAutoFillBackground(true);
    }
    if (!Model().FontName().empty() || Model().FontSize() > 0) page_->setFont(ComponentFont());
    if (auto* pages = dynamic_cast<PageControlView*>(ParentView())) pages->SheetChanged(*this);
  }
  void SyncOwn() override {
    if (auto* pages = dynamic_cast<PageControlView*>(ParentView())) pages->SheetChanged(*this);
  }

 private:
  AreaWidget<QWidget>* page_;
};

// ---------------------------------------------------------------- status bar

class StatusBarView : public View {
 public:
  StatusBarView(QtBackend& backend, ui::StatusBar& bar, View* parent) : View(backend, bar, parent), bar_(bar) {
    widget_ = new QStatusBar(parent->ChildArea());
    text_ = new QLabel(widget_);
    text_->setTextFormat(Qt::PlainText);
    widget_->addWidget(text_, 1);
    SetWidget(widget_);
  }

 protected:
  void SyncOwn() override { text_->setText(ToQt(bar_.SimpleText())); }

 private:
  ui::StatusBar& bar_;
  QStatusBar* widget_;
  QLabel* text_;
};

}  // namespace

std::unique_ptr<WindowView> MakeFormView(QtBackend& backend, ui::Form& form) {
  return std::make_unique<FormView>(backend, form);
}

std::unique_ptr<View> MakePanelView(QtBackend& backend, ui::Component& panel, View* parent) {
  return std::make_unique<PanelView>(backend, panel, parent);
}

std::unique_ptr<View> MakeGroupBoxView(QtBackend& backend, ui::GroupBox& box, View* parent) {
  return std::make_unique<GroupBoxView>(backend, box, parent);
}

std::unique_ptr<View> MakePageControlView(QtBackend& backend, ui::PageControl& pages, View* parent) {
  return std::make_unique<PageControlView>(backend, pages, parent);
}

std::unique_ptr<View> MakeTabSheetView(QtBackend& backend, ui::TabSheet& sheet, View* parent) {
  return std::make_unique<TabSheetView>(backend, sheet, parent);
}

std::unique_ptr<View> MakeStatusBarView(QtBackend& backend, ui::StatusBar& bar, View* parent) {
  return std::make_unique<StatusBarView>(backend, bar, parent);
}

}  // namespace uiqt
