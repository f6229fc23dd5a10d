#pragma once
// What the Qt renderer tests share: one application object for the whole test
// program, a fixture that installs a fresh Qt backend, and small helpers that
// wait for the event loop and answer modal windows.
#include <gtest/gtest.h>

#include <QApplication>
#include <QByteArray>
#include <QImage>
#include <QTemporaryDir>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "support/fake_file_types.h"
#include "ui/controls.h"
#include "ui/qt/qt_backend.h"

#include <QString>
#include <QStringList>
#include <ostream>

// Readable Qt texts in test failures.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }
inline void PrintTo(const QStringList& texts, std::ostream* out) {
  *out << '{';
  for (const QString& text : texts) *out << " \"" << text.toStdString() << '"';
  *out << " }";
}

namespace qeltest {

// The test program's application object, made on first use (offscreen when no
// platform was chosen).
QApplication& TestApplication();

// Runs the event loop for a while (timers, posted events, deferred deletes).
void Pump(int milliseconds = 0);
// Runs the event loop until `done` holds or `milliseconds` have passed (a loaded
// machine may take longer than usual to lay a window out); whether it holds.
bool PumpUntil(const std::function<bool()>& done, int milliseconds = 5000);

// Once the next modal loop runs, calls the handler with the active modal
// widget (a modal form's window, a message box, a file dialog).
void WhenModal(std::function<void(QWidget*)> handler);

// User input as the window system delivers it: press and release.
void MouseClick(QWidget* widget, QPoint at = QPoint(-1, -1), Qt::MouseButton button = Qt::LeftButton,
                Qt::KeyboardModifiers modifiers = Qt::NoModifier);
void MouseDoubleClick(QWidget* widget, QPoint at);
void KeyClick(QWidget* widget, int key, const QString& text = QString(),
              Qt::KeyboardModifiers modifiers = Qt::NoModifier);
// A key pressed and released on a window as the window system delivers it:
// shortcuts and menu-bar mnemonics see it first, then the focus widget.
void SystemKeyClick(QWidget* window, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
// Types a text of plain characters, one key at a time.
void KeyClicks(QWidget* widget, const QString& text);

// A folder under the build's test output folder (made when missing).
std::string TestOutputFolder();

// Saves a picture as the PNG file `name` of the test output folder, for a
// person to review: written under a name of this run's own and read back from
// it, then given `name` in one step, so that runs at the same time neither read
// nor leave half a picture. A failure is reported as the test's; returns
// whether the picture is there.
bool SaveOutputPicture(const QImage& image, const std::string& name);

// Saves a window's picture (SaveOutputPicture), and checks that it shows more
// than a few colours (not blank).
void SavePicture(QWidget* window, const std::string& name);

class QtFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Renders a form, shows its window and lets it lay out.
  QWidget* Show(ui::Form& form);

  std::unique_ptr<uiqt::QtBackend> backend;
  FakeFileTypes fileTypes;
  // The folder that stands for drive "c:" while the test runs.
  QTemporaryDir userFolder;

 private:
  QByteArray savedUserFolder_;
  bool hadUserFolder_ = false;
};

// The program's start-up on screen: program state reset, exits turned into
// exceptions and beeps silenced while the test runs; the program's forms are
// destroyed afterwards. The test installs its transport.
class ProgramQtFixture : public QtFixture {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Starts the program as the entry does, with the data folder of the sources
  // as current folder, and shows its main window (null when it ended).
  QWidget* StartProgram(uint32_t languageId);
};

// The data folder of the sources (device lists, pictures): $QELMAR6_TEST_DATA
// when set.
std::string DataFolder();

}  // namespace qeltest
