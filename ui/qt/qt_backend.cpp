#include "ui/qt/qt_backend.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileDialog>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QTextCursor>
#include <QTextDocument>
#include <QThread>
#include <QTimer>
#include <QTranslator>
#include <QWidget>
#include <QWindow>
#include <algorithm>

#include "ui/qt/qt_convert.h"
#include "ui/qt/qt_program.h"
#include "ui/qt/qt_view.h"
#include "ui/qt/qt_window_background.h"

namespace uiqt {
namespace {

// Holds back the user's input while the program paints in the middle of a long
// operation, so no second action can start before the first has ended; the
// input is handed on afterwards, in its order, as the platform's message queue
// would. The program's own timers skip their ticks meanwhile.
class InputHolder : public QObject {
 public:
  explicit InputHolder(const QObject* timerOwner) : timerOwner_(timerOwner) {}

  // Posts what was held back; it arrives once control is back in an event loop.
  void Release() {
    for (auto& [receiver, event] : held_) {
      if (receiver) {
        QCoreApplication::postEvent(receiver, event.release());
      }
    }
    held_.clear();
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::Wheel:
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
      case QEvent::ShortcutOverride:
      case QEvent::Shortcut:
      case QEvent::ContextMenu:
      case QEvent::InputMethod:
      case QEvent::Close:
        // Only the first receiver takes it: held once, handed on once.
        held_.emplace_back(QPointer<QObject>(watched), std::unique_ptr<QEvent>(event->clone()));
        return true;
      case QEvent::MouseMove:
      case QEvent::TouchBegin:
      case QEvent::TouchUpdate:
      case QEvent::TouchEnd:
      case QEvent::TabletPress:
      case QEvent::TabletRelease:
      case QEvent::TabletMove:
      case QEvent::Drop:
      case QEvent::DragEnter:
      case QEvent::DragMove:
        return true;
      case QEvent::Timer:
        return watched->parent() == timerOwner_;
      default:
        return false;
    }
  }

 private:
  const QObject* timerOwner_;
  std::vector<std::pair<QPointer<QObject>, std::unique_ptr<QEvent>>> held_;
};

QMessageBox::Icon BoxIcon(ui::MessageIcon icon) {
  switch (icon) {
    case ui::MessageIcon::Information: return QMessageBox::Information;
    case ui::MessageIcon::Warning: return QMessageBox::Warning;
    case ui::MessageIcon::Error: return QMessageBox::Critical;
    case ui::MessageIcon::Question: return QMessageBox::Question;
    case ui::MessageIcon::None: break;
  }
  return QMessageBox::NoIcon;
}

std::vector<QMessageBox::StandardButton> BoxButtons(ui::MessageButtons buttons) {
  using ui::MessageButtons;
  switch (buttons) {
    case MessageButtons::Ok: return {QMessageBox::Ok};
    case MessageButtons::OkCancel: return {QMessageBox::Ok, QMessageBox::Cancel};
    case MessageButtons::YesNo: return {QMessageBox::Yes, QMessageBox::No};
    case MessageButtons::YesCancel: return {QMessageBox::Yes, QMessageBox::Cancel};
    case MessageButtons::YesNoCancel: return {QMessageBox::Yes, QMessageBox::No, QMessageBox::Cancel};
    case MessageButtons::RetryCancel: return {QMessageBox::Retry, QMessageBox::Cancel};
    case MessageButtons::AbortRetryIgnore: return {QMessageBox::Abort, QMessageBox::Retry, QMessageBox::Ignore};
  }
  return {QMessageBox::Ok};
}

int ModalResultOf(int button) {
  switch (button) {
    case QMessageBox::Ok: return ui::mrOk;
    case QMessageBox::Cancel: return ui::mrCancel;
    case QMessageBox::Yes: return ui::mrYes;
    case QMessageBox::No: return ui::mrNo;
    case QMessageBox::Retry: return ui::mrRetry;
    case QMessageBox::Abort: return ui::mrAbort;
    case QMessageBox::Ignore: return ui::mrIgnore;
    default: return ui::mrCancel;
  }
}

// Runs a box with buttons of the program's own wording. They all take one
// role, the one no desktop's order of dialog buttons rearranges, so they stand
// left to right as the program lists them.
int ShowCustomButtons(QMessageBox& box, const ui::MessageRequest& request) {
  std::vector<QPushButton*> buttons;
  for (const std::string& text : request.customButtons) {
    buttons.push_back(box.addButton(ToQt(text), QMessageBox::ActionRole));
  }
  const int chosen = ui::CustomButtonIndex(request, request.defaultResult);
  const int named = ui::CustomButtonIndex(request, request.escapeResult);
  const int escape = named >= 0 ? named : static_cast<int>(buttons.size()) - 1;
  box.setDefaultButton(buttons[chosen >= 0 ? chosen : 0]);
  // The frame's close button and Escape click the escape button.
  box.setEscapeButton(buttons[escape]);
  box.exec();
  for (size_t i = 0; i < buttons.size(); ++i) {
    if (box.clickedButton() == buttons[i]) return ui::mrCustom + static_cast<int>(i);
  }
  return ui::mrCustom + escape;
}

bool WidgetKindWithOwnHeight(ui::Kind kind) {
  return kind == ui::Kind::MenuBar || kind == ui::Kind::ToolBar || kind == ui::Kind::StatusBar;
}

}  // namespace

QtBackend::QtBackend()
    : context_(std::make_unique<QObject>()), paintBeforeShowing_(PaintEveryWindowBeforeItShows()) {
  LanguageChanged();
}

QtBackend::~QtBackend() {
  shuttingDown_ = true;
  RefreshScope quiet(*this);
  // Views go children first, so no widget outlives the window it sits in.
  std::vector<const ui::Component*> roots;
  for (auto& [component, view] : views_) {
    if (!view->ParentView()) roots.push_back(component);
  }
  std::function<void(const ui::Component&)> destroyTree = [&](const ui::Component& component) {
    for (auto& child : component.Children()) destroyTree(*child);
    Destroy(component);
  };
  for (const ui::Component* root : roots) destroyTree(*root);
  views_.clear();
  timers_.clear();
  context_.reset();
  if (translator_) QCoreApplication::removeTranslator(translator_.get());
}

QWidget* QtBackend::Render(ui::Form& form) {
  Flush();
  View* view = Build(form, nullptr);
  return view ? view->Widget() : nullptr;
}

View* QtBackend::ViewOf(const ui::Component& component) const {
  auto it = views_.find(&component);
  return it == views_.end() ? nullptr : it->second.get();
}

QWidget* QtBackend::WidgetOf(const ui::Component& component) const {
  View* view = ViewOf(component);
  return view ? view->Widget() : nullptr;
}

QAction* QtBackend::ActionOf(const ui::Component& component) const {
  View* view = ViewOf(component);
  return view ? view->EntryAction() : nullptr;
}

QTimer* QtBackend::TimerOf(const ui::Timer& timer) const {
  auto it = timers_.find(&timer);
  return it == timers_.end() ? nullptr : it->second;
}

View* QtBackend::Build(ui::Component& component, View* parent) {
  if (View* existing = ViewOf(component)) return existing;
  std::unique_ptr<View> made;
  {
    RefreshScope quiet(*this);
    made = CreateView(*this, component, parent);
  }
  if (!made) return nullptr;
  View* view = made.get();
  views_.emplace(&component, std::move(made));
  {
    RefreshScope quiet(*this);
    view->Sync();
    if (parent) parent->ChildAdded(*view);
  }
  for (auto& child : component.Children()) Build(*child, view);
  if (view->ChildArea()) LayOut(*view);
  {
    RefreshScope quiet(*this);
    view->ChildrenBuilt();
  }
  return view;
}

void QtBackend::BuildMissingChildren(View& view) {
  for (auto& child : view.Model().Children()) {
    if (!ViewOf(*child)) Build(*child, &view);
  }
  if (view.ChildArea()) LayOut(view);
}

void QtBackend::Destroy(const ui::Component& component) {
  auto it = views_.find(&component);
  if (it == views_.end()) return;
  RefreshScope quiet(*this);
  std::unique_ptr<View> view = std::move(it->second);
  views_.erase(it);
  if (view->dirty) dirty_.erase(std::remove(dirty_.begin(), dirty_.end(), view.get()), dirty_.end());
  for (auto user = actionUsers_.begin(); user != actionUsers_.end();) {
    user = user->second == view.get() ? actionUsers_.erase(user) : std::next(user);
  }
  view.reset();
}

void QtBackend::Dispose(QObject* object) {
  if (!object) return;
  if (shuttingDown_ || !QCoreApplication::instance()) {
    delete object;
    return;
  }
  if (auto* widget = qobject_cast<QWidget*>(object)) {
    widget->hide();
    widget->setParent(nullptr);
  }
  object->deleteLater();
}

void QtBackend::MarkDirty(View& view) {
  view.dirty = true;
  dirty_.push_back(&view);
  if (flushScheduled_) return;
  flushScheduled_ = true;
  QTimer::singleShot(0, context_.get(), [this] {
    flushScheduled_ = false;
    Flush();
  });
}

void QtBackend::Flush() {
  if (dirty_.empty()) return;
  RefreshScope quiet(*this);
  // A refresh may mark others (a layout that writes sizes back); a few rounds settle it.
  for (int round = 0; round < 8 && !dirty_.empty(); ++round) {
    std::vector<View*> views;
    views.swap(dirty_);
    for (View* view : views) {
      view->dirty = false;
      view->Sync();
    }
  }
}

QPrinter& QtBackend::Printer() {
  if (!printer_) printer_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
  return *printer_;
}

// ---------------------------------------------------------------- model changes

void QtBackend::ComponentChanged(ui::Component& component, ui::Property property) {
  if (property == ui::Property::Bounds && writingBack_ > 0) return;
  View* view = ViewOf(component);
  if (!view) {
    if (component.GetKind() == ui::Kind::Action) {
      RefreshScope quiet(*this);
      auto range = actionUsers_.equal_range(&component);
      std::vector<View*> users;
      for (auto it = range.first; it != range.second; ++it) users.push_back(it->second);
      for (View* user : users) user->ActionChanged();
    } else if (component.GetKind() == ui::Kind::Form && property == ui::Property::Visible && component.Visible()) {
      auto& form = static_cast<ui::Form&>(component);
      if (!form.ShowingModal()) ShowModeless(form);
    }
    return;
  }
  if (property == ui::Property::Structure) {
    BuildMissingChildren(*view);
    return;
  }
  if (view->dirty) return;
  if (view->Deferred(property)) {
    MarkDirty(*view);
    return;
  }
  RefreshScope quiet(*this);
  view->Refresh(property);
}

void QtBackend::ComponentDestroyed(ui::Component& component) {
  if (&component == mainForm_) mainForm_ = nullptr;
  auto timer = timers_.find(&component);
  if (timer != timers_.end()) {
    delete timer->second;
    timers_.erase(timer);
  }
  actionUsers_.erase(&component);
  Destroy(component);
}

void QtBackend::BindAction(const ui::Action* action, View* user) {
  auto range = actionUsers_.equal_range(action);
  for (auto it = range.first; it != range.second; ++it) {
    if (it->second == user) return;
  }
  actionUsers_.emplace(action, user);
}

void QtBackend::UnbindAction(const ui::Action* action, View* user) {
  auto range = actionUsers_.equal_range(action);
  for (auto it = range.first; it != range.second; ++it) {
    if (it->second == user) {
      actionUsers_.erase(it);
      return;
    }
  }
}

void QtBackend::LanguageChanged() {
  if (!ui::ChineseTexts()) {
    if (translator_) QCoreApplication::removeTranslator(translator_.get());
    translator_.reset();
    return;
  }
  if (translator_) return;
  // Qt's translations where Qt was installed; without them Qt's texts stay English.
  auto translator = std::make_unique<QTranslator>();
  if (!translator->load(QStringLiteral("qtbase_zh_CN"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) return;
  QCoreApplication::installTranslator(translator.get());
  translator_ = std::move(translator);
}

// ---------------------------------------------------------------- layout

void QtBackend::LayOut(View& container) {
  QWidget* area = container.ChildArea();
  if (!area) return;
  RefreshScope quiet(*this);
  ++writingBack_;
  QRect client = container.ClientRect();
  int left = client.left(), top = client.top();
  int right = left + client.width(), bottom = top + client.height();  // exclusive
  std::vector<QWidget*> absolute;
  for (ui::Align align : {ui::Align::Top, ui::Align::Bottom, ui::Align::Left, ui::Align::Right, ui::Align::Client,
                          ui::Align::None}) {
    for (auto& childPtr : container.Model().Children()) {
      ui::Component& child = *childPtr;
      if (child.GetAlign() != align) continue;
      View* view = ViewOf(child);
      QWidget* widget = view ? view->Widget() : nullptr;
      if (!widget || widget->parentWidget() != area) continue;
      if (align == ui::Align::None) {
        const ui::Rect& b = child.Bounds();
        widget->setGeometry(b.left, b.top, std::max(b.width, 0), std::max(b.height, 0));
        absolute.push_back(widget);
        continue;
      }
      if (!child.Visible()) continue;
      int height = child.Height() > 0 ? child.Height() : widget->sizeHint().height();
      if (WidgetKindWithOwnHeight(child.GetKind())) height = widget->sizeHint().height();
      int width = child.Width() > 0 ? child.Width() : widget->sizeHint().width();
      // An edge control narrower than it wants, in an area too small for it,
      // keeps the size it wants in the model: it gets it back when the area grows.
      const int wantedHeight = height, wantedWidth = width;
      QRect r;
      switch (align) {
        case ui::Align::Top:
          height = std::min(height, std::max(bottom - top, 0));
          r = QRect(left, top, right - left, height);
          top += height;
          break;
        case ui::Align::Bottom:
          height = std::min(height, std::max(bottom - top, 0));
          r = QRect(left, bottom - height, right - left, height);
          bottom -= height;
          break;
        case ui::Align::Left:
          width = std::min(width, std::max(right - left, 0));
          r = QRect(left, top, width, bottom - top);
          left += width;
          break;
        case ui::Align::Right:
          width = std::min(width, std::max(right - left, 0));
          r = QRect(right - width, top, width, bottom - top);
          right -= width;
          break;
        default:
          r = QRect(left, top, std::max(right - left, 0), std::max(bottom - top, 0));
          break;
      }
      r.setWidth(std::max(r.width(), 0));
      r.setHeight(std::max(r.height(), 0));
      widget->setGeometry(r);
      // The model learns the size it got, as the program reads it back; but
      // for the size of an edge control along its edge, only when it got it whole.
      const ui::Rect& b = child.Bounds();
      ui::Rect learnt{r.x(), r.y(), r.width(), r.height()};
      if ((align == ui::Align::Top || align == ui::Align::Bottom) && r.height() < wantedHeight) learnt.height = b.height;
      if ((align == ui::Align::Left || align == ui::Align::Right) && r.width() < wantedWidth) learnt.width = b.width;
      if (b.left != learnt.left || b.top != learnt.top || b.width != learnt.width || b.height != learnt.height) {
        child.SetBounds(learnt);
      }
    }
  }
  // Controls placed by position lie above the aligned ones.
  for (QWidget* widget : absolute) widget->raise();
  --writingBack_;
}

void QtBackend::AreaResized(View& container) {
  ui::Component& model = container.Model();
  ui::Kind kind = model.GetKind();
  QWidget* area = container.ChildArea();
  if (area && (kind == ui::Kind::Form || kind == ui::Kind::TabSheet)) {
    if (model.Width() != area->width() || model.Height() != area->height()) {
      ++writingBack_;
      model.SetSize(area->width(), area->height());
      --writingBack_;
      if (kind == ui::Kind::Form) static_cast<ui::Form&>(model).Resized();
      if (kind == ui::Kind::TabSheet) static_cast<ui::TabSheet&>(model).Resized();
    }
  }
  LayOut(container);
}

// ---------------------------------------------------------------- windows

QWidget* QtBackend::DialogParent() const {
  if (QWidget* modal = QApplication::activeModalWidget()) return modal;
  if (mainForm_) {
    QWidget* main = WidgetOf(*mainForm_);
    if (main && main->isVisible()) return main;
  }
  return QApplication::activeWindow();
}

void QtBackend::ShowModeless(ui::Form& form) {
  Flush();
  auto* view = dynamic_cast<WindowView*>(Build(form, nullptr));
  if (!view) return;
  {
    RefreshScope quiet(*this);
    view->ShowWindow(false);
  }
  // A splash is shown while the program is busy and paints nothing itself: it
  // is painted before the program goes on, so it never stands empty.
  if (form.splash && view->Widget()) PaintOnceOnScreen(*view->Widget());
}

void QtBackend::PaintOnceOnScreen(QWidget& window) {
  // The window system puts a new window on screen in its own time; until then
  // nothing can be painted in it.
  QElapsedTimer clock;
  clock.start();
  QWindow* handle = window.windowHandle();
  while (window.isVisible() && handle && !handle->isExposed() && clock.elapsed() < kOnScreenWaitMs) {
    ProcessPaintEvents();
    if (!handle->isExposed()) QThread::msleep(1);
  }
  if (window.isVisible()) window.repaint();
}

void QtBackend::FormVisibilityChanged(ui::Form& form) {
  if (form.Visible()) {
    if (!form.ShowingModal()) ShowModeless(form);
    return;
  }
  if (View* view = ViewOf(form)) {
    RefreshScope quiet(*this);
    view->Refresh(ui::Property::Visible);
  }
}

void QtBackend::FormClosed(ui::Form& form) {
  // Closing the main form ends the program's message loop, once its close
  // handler is done: a message box it shows waits for the user.
  if (&form == mainForm_) QCoreApplication::quit();
}

void QtBackend::RunModal(ui::Form& form) {
  Flush();
  auto* view = dynamic_cast<WindowView*>(Build(form, nullptr));
  if (!view) {
    form.SetModalResult(ui::mrCancel);
    return;
  }
  QEventLoop loop;
  view->SetModalLoop(&loop);
  {
    RefreshScope quiet(*this);
    view->ShowWindow(true);
  }
  if (!form.ModalLoopDone()) loop.exec(QEventLoop::DialogExec);
  // The form may have gone while its loop ran.
  if (auto* still = dynamic_cast<WindowView*>(ViewOf(form))) {
    still->SetModalLoop(nullptr);
    RefreshScope quiet(*this);
    still->HideWindow();
  }
}

// ---------------------------------------------------------------- dialogs

int QtBackend::ShowMessageBox(const ui::MessageRequest& request) {
  Flush();
  QString caption = request.caption.empty() ? QStringLiteral("Qelmar") : ToQt(request.caption);
  QMessageBox box(BoxIcon(request.icon), caption, ToQt(request.text), QMessageBox::NoButton, DialogParent());
  box.setTextFormat(Qt::PlainText);
  // Above every window that stays on top (the progress and run windows): a box
  // behind one of them would hide its text and buttons.
  box.setWindowFlag(Qt::WindowStaysOnTopHint);
  if (!request.customButtons.empty()) return ShowCustomButtons(box, request);
  std::vector<QMessageBox::StandardButton> buttons = BoxButtons(request.buttons);
  QMessageBox::StandardButtons set;
  for (auto button : buttons) set |= button;
  box.setStandardButtons(set);
  QMessageBox::StandardButton defaultButton = buttons.front();
  for (auto button : buttons) {
    if (request.defaultResult != ui::mrNone && ModalResultOf(button) == request.defaultResult) defaultButton = button;
  }
  box.setDefaultButton(defaultButton);
  // Escape and the frame's close button choose the button that does least,
  // whatever the default: Cancel, else No (else Abort, or the only button).
  // Qt guesses as much from the buttons' roles; named here, it holds whatever
  // the guess.
  QMessageBox::StandardButton escape = buttons.front();
  for (QMessageBox::StandardButton safe : {QMessageBox::Cancel, QMessageBox::No, QMessageBox::Abort}) {
    if (std::find(buttons.begin(), buttons.end(), safe) != buttons.end()) {
      escape = safe;
      break;
    }
  }
  box.setEscapeButton(escape);
  return ModalResultOf(box.exec());
}

bool QtBackend::ExecuteFileDialog(ui::FileDialog& dialog) {
  Flush();
  bool save = dialog.GetKind() == ui::Kind::SaveDialog;
  // The dialog reads what it remembers when it is made and writes it when it
  // goes: in the user folder or nowhere.
  PlaceToolkitSettings(true);
  QFileDialog box(DialogParent(), ToQt(dialog.title));
  // Qt's own dialog on every desktop: its name filters ignore case, so
  // "*.hex" also offers "X.HEX".
  box.setOption(QFileDialog::DontUseNativeDialog);
  box.setOption(QFileDialog::HideNameFilterDetails);
  // The program asks before a file is replaced (ui::SaveDialog), about the
  // file it will really write and in its own language.
  box.setOption(QFileDialog::DontConfirmOverwrite);
  box.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  box.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  box.setFilter(box.filter() & ~QDir::CaseSensitive);
  QStringList names = QtNameFilters(ParseFileFilter(dialog.filter));
  if (!names.isEmpty()) {
    box.setNameFilters(names);
    int index = std::clamp(dialog.filterIndex - 1, 0, static_cast<int>(names.size()) - 1);
    box.selectNameFilter(names[index]);
  }
  if (!dialog.initialDir.empty()) box.setDirectory(ToQt(dialog.initialDir));
  if (!dialog.fileName.empty()) box.selectFile(ToQt(dialog.fileName));
  if (!dialog.defaultExt.empty()) {
    std::string ext = dialog.defaultExt;
    if (ext.front() == '.') ext.erase(0, 1);
    box.setDefaultSuffix(ToQt(ext));
  }
  if (box.exec() != QDialog::Accepted) return false;
  QStringList files = box.selectedFiles();
  if (files.isEmpty()) return false;
  dialog.fileName = FromQt(QDir::toNativeSeparators(files.first()));
  // The dialog names its filter without the patterns it hides, blanks simplified.
  QString chosen = box.selectedNameFilter().simplified();
  for (qsizetype i = 0; i < names.size(); ++i) {
    QString text = names[i].left(names[i].lastIndexOf(QStringLiteral(" (")));
    if (names[i].simplified() == chosen || text.simplified() == chosen) {
      dialog.filterIndex = static_cast<int>(i) + 1;
      break;
    }
  }
  return true;
}

bool QtBackend::ExecutePrintDialog(ui::PrintDialog&) {
  Flush();
  QPrintDialog box(&Printer(), DialogParent());
  return box.exec() == QDialog::Accepted;
}

void QtBackend::PrintText(const ui::RichEdit& pane, const std::string& title) {
  QTextDocument document;
  document.setDefaultFont(MakeFont(pane.FontName().empty() ? "Courier New" : pane.FontName(),
                                   pane.FontSize(), QApplication::font()));
  QTextCursor cursor(&document);
  for (int line = 0; line < pane.LineCount(); ++line) {
    if (line > 0) cursor.insertBlock();
    const ui::RichEdit::Line& l = pane.LineAt(line);
    ColumnMap map(l.text);
    for (size_t run = 0; run < l.runs.size(); ++run) {
      int from = map.PositionOfByte(l.runs[run].start);
      int to = run + 1 < l.runs.size() ? map.PositionOfByte(l.runs[run + 1].start)
                                       : static_cast<int>(map.Text().size());
      if (to <= from) continue;
      QTextCharFormat format;
      QColor color = ToQColor(l.runs[run].color);
      if (color.isValid()) format.setForeground(color);
      cursor.insertText(map.Text().mid(from, to - from), format);
    }
  }
  QPrinter& printer = Printer();
  printer.setDocName(ToQt(title));
  document.print(&printer);
}

void QtBackend::SetClipboardText(const std::string& text) { QGuiApplication::clipboard()->setText(ToQt(text)); }

// ---------------------------------------------------------------- painting and timers

void QtBackend::ProcessPaintEvents() {
  Flush();
  // Input from the window system stays queued; input already posted to
  // widgets, and close requests, are held back by the filter.
  InputHolder holder(context_.get());
  QCoreApplication::instance()->installEventFilter(&holder);
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  QCoreApplication::instance()->removeEventFilter(&holder);
  holder.Release();
  // The X11 platform sets the keys and clicks it reads meanwhile aside, and
  // the event loop takes them up only when something wakes it: the wake-up
  // hands them on as soon as control is back in an event loop, where they
  // would otherwise wait for the next news of the server (a move of the mouse),
  // the window seeming deaf to them.
  if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance()) dispatcher->wakeUp();
}

void QtBackend::TimerChanged(ui::Timer& timer) {
  QTimer*& qtimer = timers_[&timer];
  if (!qtimer) {
    qtimer = new QTimer(context_.get());
    QObject::connect(qtimer, &QTimer::timeout, qtimer, [&timer] { timer.Fire(); });
  }
  // A running timer with interval 0 never fires, as on the platform the program knows.
  if (timer.Running() && timer.Interval() > 0) {
    qtimer->start(timer.Interval());
  } else {
    qtimer->stop();
  }
}

}  // namespace uiqt
