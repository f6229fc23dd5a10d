// The Qt backend's services: modal and modeless forms, message boxes, file and
// print dialogs, the clipboard, timers, painting during long operations,
// Chinese texts and the life of windows.
#include <QClipboard>
#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPrinter>
#include <QProxyStyle>
#include <QPushButton>
#include <QSettings>
#include <QSortFilterProxyModel>
#include <QTemporaryDir>
#include <QTextLayout>
#include <QThread>
#include <QTimer>
#include <QWindow>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform_test_support.h"
#include "qt/qt_test_support.h"
#include "ui/qt/qt_convert.h"
#include "ui/qt/qt_program.h"

namespace {

using qeltest::KeyClick;
using qeltest::MouseClick;
using qeltest::Pump;
using qeltest::WhenModal;

struct Dialog : ui::Form {
  Dialog() : ui::Form("Dialog1") {
    SetCaption("Select device");
    SetSize(300, 120);
    ok = Add<ui::Button>("ButtonOk");
    ok->SetCaption("OK");
    ok->SetBounds({40, 80, 80, 26});
    ok->modalResult = ui::mrOk;
    ok->isDefault = true;
    cancel = Add<ui::Button>("ButtonCancel");
    cancel->SetCaption("Cancel");
    cancel->SetBounds({140, 80, 80, 26});
    cancel->modalResult = ui::mrCancel;
    cancel->isCancel = true;
    OnShow = [this] { ++shows; };
    OnClose = [this] { ++closes; };
  }
  ui::Button* ok;
  ui::Button* cancel;
  int shows = 0, closes = 0;
};

class QtBackendTest : public qeltest::QtFixture {};

// The user types a name into a file dialog's name field.
void TypeFileName(QFileDialog* box, const char* name) {
  auto* field = box->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
  ASSERT_NE(field, nullptr);
  field->setText(QString::fromUtf8(name));
}

TEST_F(QtBackendTest, ModalFormsRunUntilTheModelEndsTheirLoop) {
  Dialog dialog;
  QWidget* seen = nullptr;
  Qt::WindowModality modality = Qt::NonModal;
  WhenModal([&](QWidget* modal) {
    seen = modal;
    modality = modal->windowModality();
    MouseClick(backend->WidgetOf(*dialog.ok));
  });
  EXPECT_EQ(dialog.ShowModal(), ui::mrOk);
  QWidget* window = backend->WidgetOf(dialog);
  EXPECT_EQ(seen, window);
  EXPECT_EQ(modality, Qt::ApplicationModal);
  EXPECT_EQ(window->windowTitle(), "Select device");
  EXPECT_FALSE(window->isVisible());
  EXPECT_EQ(dialog.shows, 1);
  EXPECT_EQ(dialog.closes, 1);

  // Closing by the frame asks the form what that means.
  WhenModal([](QWidget* modal) { modal->close(); });
  EXPECT_EQ(dialog.ShowModal(), ui::mrCancel);
  dialog.OnCloseByFrame = [] { return 0; };
  WhenModal([](QWidget* modal) { modal->close(); });
  EXPECT_EQ(dialog.ShowModal(), 0);
  EXPECT_FALSE(window->isVisible());

  // Escape presses the cancel button, Return the default button.
  WhenModal([](QWidget* modal) { KeyClick(modal, Qt::Key_Escape); });
  EXPECT_EQ(dialog.ShowModal(), ui::mrCancel);
  WhenModal([](QWidget* modal) { KeyClick(modal, Qt::Key_Return, "\r"); });
  EXPECT_EQ(dialog.ShowModal(), ui::mrOk);
  // Return on a focused button presses that button.
  WhenModal([&](QWidget* modal) {
    backend->WidgetOf(*dialog.cancel)->setFocus();
    KeyClick(modal->focusWidget(), Qt::Key_Return, "\r");
  });
  EXPECT_EQ(dialog.ShowModal(), ui::mrCancel);
  // A result set before the loop would start ends it at once.
  dialog.OnShow = [&] { dialog.SetModalResult(7); };
  EXPECT_EQ(dialog.ShowModal(), 7);
  EXPECT_EQ(dialog.closes, 7);
}

TEST_F(QtBackendTest, ModelessFormsShowHideAndLoseActivation) {
  Dialog first, second;
  int deactivations = 0;
  first.OnDeactivate = [&] { ++deactivations; };
  QWidget* firstWindow = Show(first);
  ASSERT_NE(firstWindow, nullptr);
  EXPECT_TRUE(firstWindow->isVisible());
  EXPECT_EQ(first.shows, 1);
  firstWindow->activateWindow();
  Pump(20);
  QWidget* secondWindow = Show(second);
  secondWindow->activateWindow();
  Pump(20);
  EXPECT_TRUE(secondWindow->isActiveWindow());
  EXPECT_FALSE(firstWindow->isActiveWindow());
  EXPECT_EQ(deactivations, 1);
  // The frame's close button hides a modeless form through the model.
  firstWindow->close();
  EXPECT_FALSE(first.Visible());
  EXPECT_FALSE(firstWindow->isVisible());
  EXPECT_EQ(first.closes, 1);
  second.Close();
  EXPECT_FALSE(secondWindow->isVisible());
  // Showing by the Visible property alone shows the window too.
  second.Show();
  EXPECT_TRUE(secondWindow->isVisible());
}

// Once its close handler is done: a message box the handler shows waits for
// the user's answer first.
TEST_F(QtBackendTest, ClosingTheMainFormEndsTheMessageLoop) {
  for (bool byFrame : {false, true}) {
    Dialog main;
    backend->SetMainForm(&main);
    Show(main);
    QWidget* window = backend->WidgetOf(main);
    QString told;
    QTimer answer;
    answer.setSingleShot(true);
    QObject::connect(&answer, &QTimer::timeout, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box) return;
      told = box->text();
      box->button(QMessageBox::Ok)->click();
    });
    main.OnClose = [&] {
      ++main.closes;
      answer.start(0);
      ui::ShowMessage("The disk is full.");
    };
    QTimer::singleShot(0, [&] {
      if (byFrame) {
        window->close();
      } else {
        main.Close();
      }
    });
    QTimer failsafe;
    failsafe.setSingleShot(true);
    QObject::connect(&failsafe, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    failsafe.start(5000);
    EXPECT_EQ(QCoreApplication::exec(), 0) << byFrame;
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(main.closes, 1);
    EXPECT_EQ(told, "The disk is full.") << byFrame;
  }
}

TEST_F(QtBackendTest, AMessageBoxBeforeTheMainWindowLeavesTheProgramRunning) {
  // Start-up may ask or tell something before any window is up; closing that
  // box is no reason to end the program.
  WhenModal([](QWidget* modal) { qobject_cast<QMessageBox*>(modal)->button(QMessageBox::Ok)->click(); });
  ui::ShowMessage("Can not find programmer!");
  Pump(20);
  Dialog main;
  backend->SetMainForm(&main);
  Show(main);
  bool stillUp = false;
  QTimer::singleShot(100, [&] {
    stillUp = true;
    main.Close();
  });
  QTimer failsafe;
  failsafe.setSingleShot(true);
  QObject::connect(&failsafe, &QTimer::timeout, [] { QCoreApplication::exit(99); });
  failsafe.start(5000);
  EXPECT_EQ(QCoreApplication::exec(), 0);
  EXPECT_TRUE(stillUp);
}

// Counts the paintings of one window and of the widgets in it that reach the
// screen: those made while the window system shows the window (a painting
// before that is lost, and the window stands empty until the next one).
class PaintCounter : public QObject {
 public:
  explicit PaintCounter(QWidget* window) : window_(window) {}
  int paints = 0;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* widget = qobject_cast<QWidget*>(watched);
    if (event->type() == QEvent::Paint && widget && widget->window() == window_ && window_->windowHandle() &&
        window_->windowHandle()->isExposed()) {
      ++paints;
    }
    return false;
  }

 private:
  QWidget* window_;
};

// A splash window: a picture of two colours, the window of its size.
struct Splash : ui::Form {
  Splash() : ui::Form("WaitForm") {
    splash = true;
    SetSize(120, 60);
    picture = Add<ui::Image>("Image1");
    picture->SetAlign(ui::Align::Client);
    picture->Picture().Resize(120, 60, 0x804020);
    for (int y = 0; y < 60; ++y) {
      for (int x = 60; x < 120; ++x) picture->Picture().SetPixel(x, y, 0x20C0F0);
    }
    picture->PictureChanged();
  }
  ui::Image* picture;
};

// Notes what each splash window holds whenever it is shown: its picture as it
// paints it at that moment.
class SplashShowings : public QObject {
 public:
  std::vector<QImage> pictures;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* widget = qobject_cast<QWidget*>(watched);
    if (event->type() == QEvent::Show && widget && widget->isWindow() && widget->windowType() == Qt::SplashScreen) {
      pictures.push_back(widget->grab().toImage().convertToFormat(QImage::Format_RGB32));
    }
    return false;
  }
};

// The splash shows itself from its constructor, before its window was made:
// the window is shown once it holds its picture, never first as an empty box
// of the window colour that the picture fills in later. (Qt paints a splash
// as soon as it is shown.)
TEST_F(QtBackendTest, ASplashIsShownHoldingItsPicture) {
  SplashShowings showings;
  QCoreApplication::instance()->installEventFilter(&showings);
  Splash splash;
  splash.ShowForm();
  QCoreApplication::instance()->removeEventFilter(&showings);
  ASSERT_EQ(showings.pictures.size(), 1u);
  EXPECT_TRUE(showings.pictures[0] == uiqt::ToQImage(splash.picture->Picture())) << "shown without its picture";
  splash.Close();
}

// A splash is shown while the program is busy and runs no event loop: each
// time it is shown, the first time and again after a box, it is painted with
// its picture on screen before the program goes on, never left an empty box.
// (The offscreen platform shows a window at once; a desktop's window system
// in its own time, after which the window must be painted.)
TEST_F(QtBackendTest, ASplashIsPaintedBeforeTheProgramGoesOn) {
  Splash splash;
  QWidget* window = backend->Render(splash);
  ASSERT_NE(window, nullptr);
  Pump();
  PaintCounter counter(window);
  QCoreApplication::instance()->installEventFilter(&counter);

  splash.ShowForm();
  EXPECT_TRUE(window->isVisible());
  EXPECT_GT(counter.paints, 0) << "shown without its picture";

  int paintsBeforeTheBox = counter.paints;
  int paintsWhileTheBoxIsUp = -1;
  WhenModal([&](QWidget* modal) {
    EXPECT_FALSE(window->isVisible());
    paintsWhileTheBoxIsUp = counter.paints;
    qobject_cast<QMessageBox*>(modal)->button(QMessageBox::Ok)->click();
  });
  ui::ShowMessage("Can not find programmer!");
  EXPECT_TRUE(window->isVisible());
  EXPECT_GT(counter.paints, std::max(paintsBeforeTheBox, paintsWhileTheBoxIsUp)) << "back without its picture";
  QCoreApplication::instance()->removeEventFilter(&counter);
  splash.Close();
}

TEST_F(QtBackendTest, MessageBoxesAreQtMessageBoxes) {
  QString text, title;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  int buttons = 0;
  QAbstractButton* defaultButton = nullptr;
  WhenModal([&](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    ASSERT_NE(box, nullptr);
    text = box->text();
    title = box->windowTitle();
    icon = box->icon();
    buttons = static_cast<int>(box->buttons().size());
    defaultButton = box->defaultButton();
    box->button(QMessageBox::No)->click();
  });
  const char* question = "Can not find programmer! *\xE6\xB2\xA1\xE6\x9C\x89\xE5\x8F\x91\xE7\x8E\xB0\xE7\xBC\x96\xE7\xA8\x8B\xE5\x99\xA8!";
  EXPECT_EQ(ui::MessageBox(question, "Qelmar", ui::MessageButtons::YesNoCancel, ui::MessageIcon::Question), ui::mrNo);
  EXPECT_EQ(text, QString::fromUtf8(question));
  EXPECT_EQ(title, "Qelmar");
  EXPECT_EQ(icon, QMessageBox::Question);
  EXPECT_EQ(buttons, 3);

  const std::pair<ui::MessageButtons, QMessageBox::StandardButton> answers[] = {
      {ui::MessageButtons::Ok, QMessageBox::Ok},        {ui::MessageButtons::OkCancel, QMessageBox::Cancel},
      {ui::MessageButtons::YesCancel, QMessageBox::Yes}, {ui::MessageButtons::RetryCancel, QMessageBox::Retry},
      {ui::MessageButtons::AbortRetryIgnore, QMessageBox::Ignore},
  };
  const int results[] = {ui::mrOk, ui::mrCancel, ui::mrYes, ui::mrRetry, ui::mrIgnore};
  for (size_t i = 0; i < std::size(answers); ++i) {
    QMessageBox::StandardButton pick = answers[i].second;
    QString caption;
    WhenModal([&](QWidget* modal) {
      auto* box = qobject_cast<QMessageBox*>(modal);
      ASSERT_NE(box, nullptr);
      caption = box->windowTitle();
      // The first button is the default one.
      defaultButton = box->defaultButton();
      box->button(pick)->click();
    });
    EXPECT_EQ(ui::MessageBox("text", "", answers[i].first), results[i]) << i;
    EXPECT_EQ(caption, "Qelmar");
  }
}

// Closing a box by its window frame: the window system's close request reaches
// the box's window.
void CloseByTheFrame(QWidget* box) {
  QWindow* window = box->windowHandle();
  ASSERT_NE(window, nullptr);
  QCloseEvent close;
  QCoreApplication::sendEvent(window, &close);
}

// A box with standard buttons: Enter chooses the default button the program
// names (else the first); Escape and the frame's close button choose Cancel
// where the box has it, else No (else Abort, or the only button), whatever the
// default. A Yes/No question whose default is No answers No to all three.
TEST_F(QtBackendTest, MessageBoxesWithStandardButtonsAnswerEnterEscapeAndTheFrame) {
  const auto key = [](int qtKey) { return [qtKey](QMessageBox* box) { qeltest::SystemKeyClick(box, qtKey); }; };
  const auto close = [](QMessageBox* box) { box->close(); };
  const auto frame = [](QMessageBox* box) { CloseByTheFrame(box); };
  struct Case {
    const char* what;
    ui::MessageButtons buttons;
    int defaultResult;
    std::function<void(QMessageBox*)> act;
    int result;
  };
  using ui::MessageButtons;
  const Case cases[] = {
      {"Yes/No, No the default: Enter", MessageButtons::YesNo, ui::mrNo, key(Qt::Key_Return), ui::mrNo},
      {"Yes/No, No the default: Enter on the keypad", MessageButtons::YesNo, ui::mrNo, key(Qt::Key_Enter), ui::mrNo},
      {"Yes/No, No the default: Escape", MessageButtons::YesNo, ui::mrNo, key(Qt::Key_Escape), ui::mrNo},
      {"Yes/No, No the default: closed", MessageButtons::YesNo, ui::mrNo, close, ui::mrNo},
      {"Yes/No, No the default: the frame", MessageButtons::YesNo, ui::mrNo, frame, ui::mrNo},
      {"Yes/No: Enter", MessageButtons::YesNo, ui::mrNone, key(Qt::Key_Return), ui::mrYes},
      {"Yes/No: Escape", MessageButtons::YesNo, ui::mrNone, key(Qt::Key_Escape), ui::mrNo},
      {"Yes/No: the frame", MessageButtons::YesNo, ui::mrNone, frame, ui::mrNo},
      {"Yes/No, Yes the default: Enter", MessageButtons::YesNo, ui::mrYes, key(Qt::Key_Return), ui::mrYes},
      {"Yes/No, Yes the default: Escape", MessageButtons::YesNo, ui::mrYes, key(Qt::Key_Escape), ui::mrNo},
      {"Yes/No, Yes the default: the frame", MessageButtons::YesNo, ui::mrYes, frame, ui::mrNo},
      {"Yes/No/Cancel, No the default: Enter", MessageButtons::YesNoCancel, ui::mrNo, key(Qt::Key_Return), ui::mrNo},
      {"Yes/No/Cancel, No the default: Escape", MessageButtons::YesNoCancel, ui::mrNo, key(Qt::Key_Escape),
       ui::mrCancel},
      {"Yes/No/Cancel, No the default: the frame", MessageButtons::YesNoCancel, ui::mrNo, frame, ui::mrCancel},
      {"OK/Cancel, Cancel the default: Enter", MessageButtons::OkCancel, ui::mrCancel, key(Qt::Key_Return),
       ui::mrCancel},
      {"OK/Cancel: Enter", MessageButtons::OkCancel, ui::mrNone, key(Qt::Key_Return), ui::mrOk},
      {"OK/Cancel: the frame", MessageButtons::OkCancel, ui::mrNone, frame, ui::mrCancel},
      {"Yes/Cancel, Yes the default: the frame", MessageButtons::YesCancel, ui::mrYes, frame, ui::mrCancel},
      {"Retry/Cancel: Escape", MessageButtons::RetryCancel, ui::mrNone, key(Qt::Key_Escape), ui::mrCancel},
      {"Abort/Retry/Ignore, Retry the default: Enter", MessageButtons::AbortRetryIgnore, ui::mrRetry,
       key(Qt::Key_Return), ui::mrRetry},
      {"Abort/Retry/Ignore, Retry the default: Escape", MessageButtons::AbortRetryIgnore, ui::mrRetry,
       key(Qt::Key_Escape), ui::mrAbort},
      {"OK: Escape", MessageButtons::Ok, ui::mrNone, key(Qt::Key_Escape), ui::mrOk},
      {"OK: the frame", MessageButtons::Ok, ui::mrNone, frame, ui::mrOk},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ui::MessageRequest request;
    request.text = "Delete the kept copy of image.hex?";
    request.caption = "Qelmar";
    request.buttons = c.buttons;
    request.icon = ui::MessageIcon::Question;
    request.defaultResult = c.defaultResult;
    bool seen = false;
    WhenModal([&](QWidget* modal) {
      auto* box = qobject_cast<QMessageBox*>(modal);
      ASSERT_NE(box, nullptr);
      seen = true;
      c.act(box);
      if (box->isVisible()) {
        ADD_FAILURE() << "the box stays open";
        box->buttons().front()->click();
      }
    });
    EXPECT_EQ(ui::MessageBox(request), c.result);
    EXPECT_TRUE(seen);
  }
}

// A style that lays dialog buttons out in one desktop's order.
class DesktopButtonOrder : public QProxyStyle {
 public:
  explicit DesktopButtonOrder(QDialogButtonBox::ButtonLayout layout) : layout_(layout) {}
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* returned) const override {
    if (hint == SH_DialogButtonLayout) return layout_;
    return QProxyStyle::styleHint(hint, option, widget, returned);
  }

 private:
  QDialogButtonBox::ButtonLayout layout_;
};

// A box's buttons as they stand, from left to right.
QList<QAbstractButton*> ButtonsInPlace(QMessageBox* box) {
  QList<QAbstractButton*> buttons = box->buttons();
  std::sort(buttons.begin(), buttons.end(), [box](QAbstractButton* a, QAbstractButton* b) {
    return a->mapTo(box, QPoint()).x() < b->mapTo(box, QPoint()).x();
  });
  return buttons;
}

// The texts of the buttons a box shows, from left to right.
QStringList ButtonsLeftToRight(QMessageBox* box) {
  QStringList texts;
  for (QAbstractButton* button : ButtonsInPlace(box)) {
    if (button->isVisible()) texts << button->text();
  }
  return texts;
}

// A box with buttons of the program's own wording shows them in its language,
// left to right in the program's order on every desktop, and nothing else:
// each button returns its own result, Enter the default one's, Escape and the
// frame's close button the one the program names for them (or the last).
TEST_F(QtBackendTest, MessageBoxesWithTheProgramsOwnButtons) {
  struct Language {
    bool chinese;
    std::vector<std::string> buttons;
  };
  const Language languages[] = {
      {false, {"Restore", "Open as it is", "Let go", "Cancel"}},
      {true, {"恢复", "按原样打开", "放弃副本", "取消"}},
  };
  const auto click = [](int index) {
    return [index](QMessageBox* box) { MouseClick(ButtonsInPlace(box).at(index)); };
  };
  const auto key = [](int qtKey) { return [qtKey](QMessageBox* box) { qeltest::SystemKeyClick(box, qtKey); }; };
  struct Case {
    const char* what;
    int defaultResult;
    int escapeResult;
    std::function<void(QMessageBox*)> act;
    int result;
  };
  const int cancel = ui::mrCustom + 3;
  const Case cases[] = {
      {"click Restore", ui::mrCustom, cancel, click(0), ui::mrCustom},
      {"click Open as it is", ui::mrCustom, cancel, click(1), ui::mrCustom + 1},
      {"click Let go", ui::mrCustom, cancel, click(2), ui::mrCustom + 2},
      {"click Cancel", ui::mrCustom, cancel, click(3), cancel},
      {"Enter, no default named", ui::mrNone, cancel, key(Qt::Key_Return), ui::mrCustom},
      {"Enter", ui::mrCustom + 1, cancel, key(Qt::Key_Return), ui::mrCustom + 1},
      {"Enter on the keypad", ui::mrCustom + 2, cancel, key(Qt::Key_Enter), ui::mrCustom + 2},
      {"Escape", ui::mrCustom, cancel, key(Qt::Key_Escape), cancel},
      {"Escape, another named", ui::mrCustom, ui::mrCustom + 1, key(Qt::Key_Escape), ui::mrCustom + 1},
      {"Escape, none named", ui::mrCustom, ui::mrNone, key(Qt::Key_Escape), cancel},
      {"Escape, no button named", ui::mrCustom, ui::mrCancel, key(Qt::Key_Escape), cancel},
      {"the frame's close button", ui::mrCustom, ui::mrCustom + 1, [](QMessageBox* box) { box->close(); },
       ui::mrCustom + 1},
      {"the frame's close button, none named", ui::mrCustom, ui::mrNone, [](QMessageBox* box) { box->close(); },
       cancel},
  };
  const std::pair<const char*, QDialogButtonBox::ButtonLayout> desktops[] = {
      {"Windows", QDialogButtonBox::WinLayout},
      {"macOS", QDialogButtonBox::MacLayout},
      {"KDE", QDialogButtonBox::KdeLayout},
      {"GNOME", QDialogButtonBox::GnomeLayout},
  };
  for (const Language& language : languages) {
    ui::SetChineseTexts(language.chinese);
    QStringList expected;
    for (const std::string& text : language.buttons) expected << QString::fromStdString(text);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (language.chinese ? " (Chinese)" : ""));
      ui::MessageRequest request;
      request.text = "C:\\data\\<b>old</b>.hex may be damaged.";
      request.caption = "Qelmar";
      request.icon = ui::MessageIcon::Warning;
      request.customButtons = language.buttons;
      request.defaultResult = c.defaultResult;
      request.escapeResult = c.escapeResult;
      bool seen = false;
      WhenModal([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr);
        seen = true;
        EXPECT_EQ(box->text(), QString::fromStdString(request.text));
        EXPECT_EQ(box->textFormat(), Qt::PlainText);
        EXPECT_EQ(box->windowTitle(), "Qelmar");
        EXPECT_EQ(box->icon(), QMessageBox::Warning);
        EXPECT_TRUE(box->windowFlags() & Qt::WindowStaysOnTopHint);
        EXPECT_EQ(ButtonsLeftToRight(box), expected);
        if (&c == &cases[0]) {
          auto* row = box->findChild<QDialogButtonBox*>();
          ASSERT_NE(row, nullptr);
          for (const auto& [desktop, layout] : desktops) {
            DesktopButtonOrder order(layout);
            row->setStyle(&order);
            Pump();
            EXPECT_EQ(ButtonsLeftToRight(box), expected) << desktop;
            row->setStyle(nullptr);
          }
          Pump();
        }
        c.act(box);
      });
      EXPECT_EQ(ui::MessageBox(request), c.result);
      EXPECT_TRUE(seen);
    }
  }
  ui::SetChineseTexts(false);
}

TEST_F(QtBackendTest, FileDialogsOfferMatchingNamesInAnyCase) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  for (const char* name : {"X.HEX", "y.hex", "z.bin", "README"}) {
    std::ofstream(QDir(folder.path()).filePath(name).toStdString()) << "x";
  }
  ui::OpenDialog open("OpenDialog");
  open.filter = "*.bin (Binary)|*.bin|*.hex (Intel  HEX)|*.hex|*.*   (All file)|*.*";
  open.filterIndex = 2;
  open.initialDir = folder.path().toStdString();
  open.fileName = "keep.hex";

  auto listed = [](QFileDialog* box) {
    auto* model = box->findChild<QFileSystemModel*>();
    QStringList names;
    if (!model) return names;
    QModelIndex root = model->index(box->directory().absolutePath());
    for (int i = 0; i < model->rowCount(root); ++i) {
      QModelIndex index = model->index(i, 0, root);
      if (!model->isDir(index) && (model->flags(index) & Qt::ItemIsEnabled)) names << model->fileName(index);
    }
    names.sort();
    return names;
  };

  // Cancel changes nothing.
  WhenModal([](QWidget* modal) { qobject_cast<QFileDialog*>(modal)->reject(); });
  EXPECT_FALSE(open.Execute());
  EXPECT_EQ(open.fileName, "keep.hex");

  QStringList hexNames, allNames;
  QString chosenFilter;
  WhenModal([&](QWidget* modal) {
    auto* box = qobject_cast<QFileDialog*>(modal);
    ASSERT_NE(box, nullptr);
    chosenFilter = box->selectedNameFilter();
    // The model fills in the background: wait for the listing.
    for (int i = 0; i < 200 && listed(box).size() < 2; ++i) Pump(5);
    hexNames = listed(box);
    box->selectNameFilter(box->nameFilters().at(2));
    for (int i = 0; i < 200 && listed(box).size() < 4; ++i) Pump(5);
    allNames = listed(box);
    TypeFileName(box, "X.HEX");
    static_cast<QDialog*>(box)->accept();
  });
  ASSERT_TRUE(open.Execute());
  EXPECT_EQ(chosenFilter, "*.hex (Intel HEX)");  // Qt's combo box shows blanks simplified
  EXPECT_EQ(hexNames, (QStringList{"X.HEX", "y.hex"}));
  EXPECT_EQ(allNames, (QStringList{"README", "X.HEX", "y.hex", "z.bin"}));
  EXPECT_EQ(open.fileName, QDir(folder.path()).filePath("X.HEX").toStdString());
  EXPECT_EQ(open.filterIndex, 3);

  // A save dialog adds the default extension.
  ui::SaveDialog save("SaveDialog1");
  save.filter = "*.hex|*.hex";
  save.defaultExt = "hex";
  save.initialDir = folder.path().toStdString();
  WhenModal([](QWidget* modal) {
    auto* box = qobject_cast<QFileDialog*>(modal);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->acceptMode(), QFileDialog::AcceptSave);
    TypeFileName(box, "out");
    static_cast<QDialog*>(box)->accept();
  });
  ASSERT_TRUE(save.Execute());
  EXPECT_EQ(save.fileName, QDir(folder.path()).filePath("out.hex").toStdString());
}

// The file dialog keeps what it remembers (QtProject.conf) in the user folder;
// where the user folder may not be used (here its folder $XDG_CONFIG_HOME, the
// toolkit's own place, is one others may write), nowhere: nothing is made
// there, and the toolkit's settings of the user cannot be written.
TEST_F(QtBackendTest, TheFileDialogRemembersInTheUserFolderOrNowhere) {
  QTemporaryDir config;
  ASSERT_TRUE(config.isValid());
  ASSERT_EQ(chmod(config.path().toUtf8().constData(), 0777), 0);
  platform_test::ScopedEnv configHome("XDG_CONFIG_HOME", config.path().toStdString());
  ui::OpenDialog open("OpenDialog");
  open.initialDir = userFolder.path().toStdString();
  auto cancel = [&] {
    WhenModal([](QWidget* modal) { qobject_cast<QFileDialog*>(modal)->reject(); });
    EXPECT_FALSE(open.Execute());
  };
  const auto entries = QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;

  cancel();
  EXPECT_TRUE(QFile::exists(QDir(userFolder.path()).filePath(QStringLiteral("QtProject.conf"))));

  platform_test::ScopedEnv userHome("QELMAR6_HOME", std::nullopt);  // the user folder is $XDG_CONFIG_HOME/qelmar6/
  cancel();
  EXPECT_EQ(QDir(config.path()).entryList(entries), QStringList());
  {
    QSettings settings(QSettings::UserScope, QStringLiteral("QtProject"));
    settings.setValue(QStringLiteral("written"), 1);
    settings.sync();
    EXPECT_EQ(settings.status(), QSettings::AccessError) << settings.fileName().toStdString();
  }
  EXPECT_EQ(QDir(config.path()).entryList(entries), QStringList());
}

TEST_F(QtBackendTest, PanesPrintAndTextsGoToTheClipboard) {
  ui::RichEdit pane("RichEdit1");
  pane.AddLine("  0000:  FF FF FF FF");
  pane.SetSelColor(ui::kClRed);
  pane.AddLine("Error at:00010:(FF)");
  QTemporaryDir folder;
  QString path = QDir(folder.path()).filePath("pane.pdf");
  backend->Printer().setOutputFormat(QPrinter::PdfFormat);
  backend->Printer().setOutputFileName(path);
  pane.Print("hex");
  EXPECT_EQ(backend->Printer().docName(), "hex");
  QFile printed(path);
  ASSERT_TRUE(printed.open(QIODevice::ReadOnly));
  EXPECT_TRUE(printed.read(5).startsWith("%PDF"));

  // The print dialog answers OK or cancel.
  ui::PrintDialog dialog("PrintDialog1");
  for (bool ok : {true, false}) {
    WhenModal([ok](QWidget* modal) {
      auto* box = qobject_cast<QDialog*>(modal);
      ASSERT_NE(box, nullptr);
      if (ok) {
        box->accept();
      } else {
        box->reject();
      }
    });
    EXPECT_EQ(dialog.Execute(), ok);
  }

  ui::SetClipboardText("0000: FF \xE5\xAE\x8C");
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromUtf8("0000: FF \xE5\xAE\x8C"));
}

TEST_F(QtBackendTest, TimersRunAsQtTimers) {
  ui::Timer timer("Timer1");
  int fired = 0;
  timer.OnTimer = [&] { ++fired; };
  timer.SetInterval(5);
  EXPECT_TRUE(backend->TimerOf(timer) == nullptr || !backend->TimerOf(timer)->isActive());
  timer.SetRunning(true);
  ASSERT_NE(backend->TimerOf(timer), nullptr);
  EXPECT_TRUE(backend->TimerOf(timer)->isActive());
  EXPECT_EQ(backend->TimerOf(timer)->interval(), 5);
  for (int i = 0; i < 400 && fired < 3; ++i) Pump(5);
  EXPECT_GE(fired, 3);
  // A handler that stops its timer stops the Qt timer.
  timer.OnTimer = [&] {
    ++fired;
    timer.SetRunning(false);
  };
  int before = fired;
  Pump(60);
  EXPECT_EQ(fired, before + 1);
  EXPECT_FALSE(backend->TimerOf(timer)->isActive());
  // Interval 0 never fires.
  timer.SetInterval(0);
  timer.SetRunning(true);
  EXPECT_FALSE(backend->TimerOf(timer)->isActive());
}

TEST_F(QtBackendTest, PaintingDuringALongOperationHoldsInputBack) {
  Dialog dialog;
  auto* label = dialog.Add<ui::Label>("Label1");
  label->SetBounds({10, 10, 200, 20});
  int clicks = 0;
  dialog.ok->modalResult = ui::mrNone;
  dialog.ok->OnClick = [&] { ++clicks; };
  ui::Timer timer("Timer1");
  int ticks = 0;
  timer.OnTimer = [&] { ++ticks; };
  timer.SetInterval(1);
  Show(dialog);
  QWidget* labelWidget = backend->WidgetOf(*label);
  QWidget* okWidget = backend->WidgetOf(*dialog.ok);

  struct PaintCounter : QObject {
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() == QEvent::Paint) ++paints;
      return false;
    }
  } counter;
  labelWidget->installEventFilter(&counter);

  // The long operation: a click and a close request arrive while the program repaints.
  timer.SetRunning(true);
  QPoint at = okWidget->rect().center();
  QPointF global = okWidget->mapToGlobal(QPointF(at));
  QCoreApplication::postEvent(okWidget, new QMouseEvent(QEvent::MouseButtonPress, QPointF(at), global, Qt::LeftButton,
                                                        Qt::LeftButton, Qt::NoModifier));
  QCoreApplication::postEvent(okWidget, new QMouseEvent(QEvent::MouseButtonRelease, QPointF(at), global,
                                                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
  QCoreApplication::postEvent(backend->WidgetOf(dialog), new QCloseEvent());
  label->SetCaption("Write...");
  QThread::msleep(10);
  ui::ProcessPaintEvents();
  EXPECT_EQ(dynamic_cast<QLabel*>(labelWidget)->text(), "Write...");
  EXPECT_GE(counter.paints, 1);
  EXPECT_EQ(ticks, 0);
  EXPECT_EQ(clicks, 0);
  EXPECT_TRUE(dialog.Visible());
  // Still running, painting again and again as a save that waits does: still
  // held back, each time.
  for (int i = 0; i < 100; ++i) ui::ProcessPaintEvents();
  EXPECT_EQ(clicks, 0);
  EXPECT_TRUE(dialog.Visible());
  timer.SetRunning(false);
  // Once the operation is over, the input is handled in its order.
  Pump(20);
  EXPECT_EQ(clicks, 1);
  EXPECT_FALSE(dialog.Visible());
  labelWidget->removeEventFilter(&counter);
}

TEST_F(QtBackendTest, ChineseTextsUseTheChineseFace) {
  ASSERT_FALSE(uiqt::ChineseFamily().isEmpty()) << "no Chinese font installed (fonts-noto-cjk)";
  EXPECT_EQ(uiqt::ChineseFamily(), "Noto Sans CJK SC");
  ui::Form form("ChineseForm");
  form.SetSize(320, 80);
  auto* label = form.Add<ui::Label>("Label1");
  label->SetBounds({4, 4, 300, 30});
  label->SetCaption("\xE6\xB2\xA1\xE6\x9C\x89\xE5\x8F\x91\xE7\x8E\xB0\xE7\xBC\x96\xE7\xA8\x8B\xE5\x99\xA8 ok");
  auto* pane = form.Add<ui::RichEdit>("RichEdit2");
  pane->SetBounds({4, 40, 300, 30});
  pane->SetFont("Courier New", 9);
  Show(form);

  // Every character is drawn by a real glyph: the Chinese ones by the Chinese face.
  for (QWidget* widget : {backend->WidgetOf(*label), backend->WidgetOf(*pane)}) {
    QTextLayout layout(QString::fromUtf8("\xE6\xB2\xA1\xE6\x9C\x89\xE5\x8F\x91\xE7\x8E\xB0 ok"), widget->font());
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    bool chineseFace = false;
    for (const QGlyphRun& run : layout.glyphRuns()) {
      for (quint32 glyph : run.glyphIndexes()) EXPECT_NE(glyph, 0u) << run.rawFont().familyName().toStdString();
      if (run.rawFont().familyName() == uiqt::ChineseFamily()) chineseFace = true;
    }
    EXPECT_TRUE(chineseFace);
  }
  // And the label shows ink for them.
  QImage image = backend->WidgetOf(*label)->grab().toImage();
  int dark = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width() / 2; ++x) dark += qGray(image.pixel(x, y)) < 100;
  }
  EXPECT_GT(dark, 50);
}

TEST_F(QtBackendTest, WindowsLiveAsLongAsTheirForms) {
  auto dialog = std::make_unique<Dialog>();
  QPointer<QWidget> window = Show(*dialog);
  QPointer<QWidget> button = backend->WidgetOf(*dialog->ok);
  ASSERT_TRUE(window && button);
  // A form destroyed while its window is up takes the window along.
  QTimer::singleShot(0, [&] { dialog.reset(); });
  Pump(10);
  EXPECT_EQ(dialog, nullptr);
  Pump();
  EXPECT_TRUE(window.isNull());
  EXPECT_TRUE(button.isNull());

  // The backend going first takes its widgets; the components stay.
  Dialog other;
  QPointer<QWidget> otherWindow = Show(other);
  ASSERT_TRUE(otherWindow);
  ui::SetBackend(nullptr);
  backend.reset();
  EXPECT_TRUE(otherWindow.isNull());
  EXPECT_EQ(other.ok->Caption(), "OK");
}

}  // namespace
