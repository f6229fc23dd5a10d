// The views of text panes, grids and trees.
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStyle>
#include <QTableWidget>
#include <QTextBlock>
#include <QTreeWidget>
#include <QWheelEvent>
#include <algorithm>
#include <unordered_map>
#include <vector>

#include "ui/qt/qt_backend.h"
#include "ui/qt/qt_convert.h"
#include "ui/qt/qt_view.h"

namespace uiqt {
namespace {

// ---------------------------------------------------------------- rich text

class RichEditView;

// The pane never edits its text itself: keys and clicks go to the model, which
// decides what the pane shows.
class RichEditWidget : public QPlainTextEdit {
 public:
  RichEditWidget(QWidget* parent, RichEditView* view) : QPlainTextEdit(parent), view_(view) {}

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  // Qt sends a double click in place of the second press. Treating it as a press lets two quick
  // clicks both reach the model.
  void mouseDoubleClickEvent(QMouseEvent* event) override { mousePressEvent(event); }
  void contextMenuEvent(QContextMenuEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  // Text from an input method or a drop would come in by a way other than the keys and clicks the
  // model handles, so these events are turned down.
  void inputMethodEvent(QInputMethodEvent* event) override { event->ignore(); }
  void dragEnterEvent(QDragEnterEvent* event) override { event->ignore(); }
  void dropEvent(QDropEvent* event) override { event->ignore(); }

 private:
  friend class RichEditView;
  // The override above cuts Qt's key handling off from the pane. This opens it again for the view,
  // which needs it to copy the selection.
  void BaseKeyPress(QKeyEvent* event) { QPlainTextEdit::keyPressEvent(event); }
  ViewLink<RichEditView> view_;
};

class RichEditView : public View {
 public:
  RichEditView(QtBackend& backend, ui::RichEdit& edit, View* parent) : View(backend, edit, parent), edit_(edit) {
    widget_ = new RichEditWidget(parent->ChildArea(), this);
    // The document is rewritten by SyncLines, and Qt would otherwise store each rewrite as a step
    // to undo.
    widget_->setUndoRedoEnabled(false);
    // setReadOnly replaces the text interaction flags, so it has to come before the line that sets
    // them.
    widget_->setReadOnly(true);
    // Read-only for Qt, yet with a visible caret the keys move (through the model).
    widget_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    widget_->setAcceptDrops(false);
    widget_->setFont(FixedFont(0, widget_->font()));
    SetWidget(widget_);
    // A pane that came to its end for appended lines stays there while its
    // height in lines changes afterwards (a line wrapped anew, a scroll bar
    // along the bottom that came or went, a new size), until it scrolls away.
    QScrollBar* bar = widget_->verticalScrollBar();
    QObject::connect(bar, &QScrollBar::valueChanged, Guard(), [this, bar](int value) {
      if (value != bar->maximum()) atAppendedEnd_ = false;
    });
    // When the pane stands at 100 of 100 and the range grows to 103, the value is moved to 103.
    // The handler above then sees a value equal to the maximum and leaves the flag set, so the
    // pane goes on following.
    QObject::connect(bar, &QScrollBar::rangeChanged, Guard(), [this, bar](int, int maximum) {
      if (atAppendedEnd_) bar->setValue(maximum);
    });
  }

  // Changes of the text and caret wait for a later sync. Input that relies on what the pane shows,
  // such as a click, the wheel or a copy, therefore calls Flush first.
  bool Deferred(ui::Property property) const override {
    return property == ui::Property::Lines || property == ui::Property::Caret;
  }

  // ---- input from the widget
  void Key(QKeyEvent* event) {
    if (!FromUser()) return;
    int key = VirtualKeyOf(event->key());
    ui::ShiftState shift = ShiftStateOf(event->modifiers());
    char typed = TypedCharacter(*event);
    // One press can give both calls, the key first and then the character it typed. An arrow key
    // types none and gives no KeyPress.
    if (key) edit_.KeyDown(key, shift);
    if (typed) edit_.KeyPress(typed);
    // Copying the selection and selecting everything are the pane's own.
    if (event->matches(QKeySequence::Copy)) {
      // Qt copies from the widget's own selection, so a selection still waiting in the model must
      // be brought into the pane first.
      Backend().Flush();
      widget_->BaseKeyPress(event);
    } else if (event->matches(QKeySequence::SelectAll) && edit_.LineCount() > 0) {
      // Columns count bytes, so the size of the last line's text is the place after its last
      // character. The test for lines above keeps last from being -1 in an empty pane.
      int last = edit_.LineCount() - 1;
      edit_.SetSelection({0, 0}, {last, static_cast<int>(edit_.LineText(last).size())});
    }
    event->accept();
  }

  void MousePress(QMouseEvent* event) {
    if (!FromUser()) return;
    widget_->setFocus(Qt::MouseFocusReason);
    if (event->button() != Qt::LeftButton) return;
    // The point is looked up in the widget's document, so that must match the model's lines before
    // PositionAt turns it into a line and column.
    Backend().Flush();
    ui::RichEdit::Position at = PositionAt(event->position().toPoint());
    if (event->modifiers() & Qt::ShiftModifier) {
      // Shift keeps the old anchor and moves the other end of the selection to the click.
      edit_.SetSelection(edit_.SelectionAnchor(), at);
    } else {
      edit_.ClickAt(at.line, at.column);
    }
    dragging_ = true;
    // Read back from the model after the click, so a drag starts from the anchor the model really
    // set.
    dragAnchor_ = edit_.SelectionAnchor();
  }

  void MouseMove(QMouseEvent* event) {
    if (!FromUser() || !dragging_ || !(event->buttons() & Qt::LeftButton)) return;
    ui::RichEdit::Position at = PositionAt(event->position().toPoint());
    ui::RichEdit::Position caret = edit_.Caret();
    // Many moves stay within one character; the model is told just when the position differs from
    // its caret.
    if (at.line != caret.line || at.column != caret.column) edit_.SetSelection(dragAnchor_, at);
  }

  void MouseRelease() { dragging_ = false; }

  // True when the program scrolled for the wheel; else the pane scrolls its text.
  bool Wheel(QWheelEvent* event) {
    if (!FromUser()) return false;
    const int delta = event->angleDelta().y();
    // A purely sideways turn of the wheel has no vertical part and is left to the pane.
    if (delta == 0) return false;
    Backend().Flush();
    return edit_.MouseWheel(delta);
  }

  void ContextMenu(QContextMenuEvent* event) {
    if (FromUser()) OpenPopupMenu(event->globalPos());
  }

 protected:
  void SyncOwn() override {
    widget_->setLineWrapMode(edit_.wordWrap ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
    // Only appends keep the pane at its end: anything else shows the caret.
    const bool appended = appendsShown_ != edit_.Appends();
    // Cleared before the lines are rewritten, since a rewrite changes the scroll range and the
    // handler in the constructor would pull the pane to its end.
    if (!appended) atAppendedEnd_ = false;
    SyncLines();
    SyncCaret();
    // Has to be last: SyncCaret scrolls to make the caret visible, and for appended lines the end
    // of the text must win over that.
    if (appended) ShowAppendedLines();
  }

  void SyncCommon() override {
    View::SyncCommon();
    // The pane's colour is its text background; the program colours its text
    // for a window-white pane, whatever the desktop's colours.
    widget_->setAutoFillBackground(false);
    QColor background = ToQColor(edit_.Color());
    QPalette palette = widget_->palette();
    palette.setColor(QPalette::Base, background.isValid() ? background : QColor(Qt::white));
    palette.setColor(QPalette::Text, QColor(Qt::black));
    widget_->setPalette(palette);
    // The font is fixed-pitch unless named otherwise.
    widget_->setFont(edit_.FontName().empty() ? FixedFont(edit_.FontSize(), widget_->font()) : ComponentFont());
  }

 private:
  // The model's (line, column) for a point of the viewport.
  ui::RichEdit::Position PositionAt(const QPoint& point) const {
    QTextCursor cursor = widget_->cursorForPosition(point);
    ui::RichEdit::Position at;
    at.line = cursor.blockNumber();
    // A Qt document has at least one block even when the model has no lines, so a click can hit a
    // block without a line behind it. The caret's present position is returned then.
    if (at.line < 0 || at.line >= edit_.LineCount()) return edit_.Caret();
    // Qt counts characters where the model counts bytes. After a first character that takes two
    // bytes, Qt's position 1 is byte column 2.
    at.column = ColumnMap(edit_.LineText(at.line)).ByteOfPosition(cursor.positionInBlock());
    return at;
  }

  // The document position of a model position.
  int DocumentPosition(ui::RichEdit::Position p) const {
    QTextBlock block = widget_->document()->findBlockByNumber(p.line);
    // A line the document or the model does not have maps to the start of the document, which is a
    // valid place for a cursor.
    if (!block.isValid() || p.line >= edit_.LineCount()) return 0;
    return block.position() + ColumnMap(edit_.LineText(p.line)).PositionOfByte(p.column);
  }

  // Compares what SyncLines draws from: the text and the start and colour of the runs. Anything
  // drawn in addition must be compared here too, or a change of it would not show.
  static bool SameLine(const ui::RichEdit::Line& a, const ui::RichEdit::Line& b) {
    if (a.text != b.text || a.runs.size() != b.runs.size()) return false;
    for (size_t i = 0; i < a.runs.size(); ++i) {
      if (a.runs[i].start != b.runs[i].start || a.runs[i].color != b.runs[i].color) return false;
    }
    return true;
  }

  // Rewrites the document from the first line that differs from what is shown.
  void SyncLines() {
    // shown_ matches the document line by line, so equal lines at the top can stay. With 1000
    // lines shown and one appended, first stops at 1000 and a single line is inserted.
    int count = edit_.LineCount();
    int first = 0;
    int shownCount = static_cast<int>(shown_.size());
    while (first < count && first < shownCount && SameLine(edit_.LineAt(first), shown_[first])) ++first;
    if (first == count && first == shownCount) return;
    QTextDocument* document = widget_->document();
    QTextCursor cursor(document);
    // Groups the removal and the inserts into one change, so the document is laid out once at
    // endEditBlock and not after each step.
    cursor.beginEditBlock();
    if (first == 0) {
      cursor.select(QTextCursor::Document);
      cursor.removeSelectedText();
    } else {
      QTextBlock block = document->findBlockByNumber(first);
      if (block.isValid()) {
        cursor.setPosition(block.position() - 1);
        cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
      } else {
        // No block has this number yet, so the lines are purely added and nothing needs removing.
        cursor.movePosition(QTextCursor::End);
      }
    }
    // Cut back to the lines that stayed; the loop adds the others as it writes them, which keeps
    // the list and the document in step.
    shown_.resize(first);
    QTextCharFormat plain;
    for (int line = first; line < count; ++line) {
      if (line > 0) cursor.insertBlock();
      const ui::RichEdit::Line& l = edit_.LineAt(line);
      ColumnMap map(l.text);
      int length = static_cast<int>(map.Text().size());
      for (size_t run = 0; run < l.runs.size(); ++run) {
        int from = map.PositionOfByte(l.runs[run].start);
        // A run reaches to the start of the next one, and the last to the end of the line. In a
        // ten-letter ASCII line, runs starting at 0 and 4 cover 0..4 and 4..10. A run without
        // length is skipped.
        int to = run + 1 < l.runs.size() ? map.PositionOfByte(l.runs[run + 1].start) : length;
        if (to <= from) continue;
        QTextCharFormat format;
        QColor color = ToQColor(l.runs[run].color);
        if (color.isValid()) format.setForeground(color);
        cursor.insertText(map.Text().mid(from, to - from), format);
      }
      // The plain format is given outright, since the cursor would otherwise go on with the colour
      // of the text before it.
      if (l.runs.empty() && length > 0) cursor.insertText(map.Text(), plain);
      shown_.push_back(l);
    }
    cursor.endEditBlock();
  }

  void SyncCaret() {
    QTextCursor cursor(widget_->document());
    // The anchor is placed first and the caret then moved with KeepAnchor, so a selection made
    // backwards keeps its direction. With both at one place there is no selection.
    cursor.setPosition(DocumentPosition(edit_.SelectionAnchor()));
    cursor.setPosition(DocumentPosition(edit_.Caret()), QTextCursor::KeepAnchor);
    widget_->setTextCursor(cursor);
    widget_->ensureCursorVisible();
  }

  // Lines the program appended come into view, as a log follows what it adds:
  // the pane scrolls to its last line, the caret and the selection staying
  // where they are. A sync for anything else (the caret, lines replaced at
  // once) leaves the pane where the caret put it.
  void ShowAppendedLines() {
    appendsShown_ = edit_.Appends();
    QScrollBar* bar = widget_->verticalScrollBar();
    // Set before the scroll, whose valueChanged leaves it set because the value then equals the
    // maximum.
    atAppendedEnd_ = true;
    bar->setValue(bar->maximum());
  }

  ui::RichEdit& edit_;
  RichEditWidget* widget_;
  // The lines as last written into the document. SyncLines compares against them, so the document
  // must not be changed anywhere else without them.
  std::vector<ui::RichEdit::Line> shown_;
  unsigned appendsShown_ = 0;  // the model's appends the pane scrolled for
  bool atAppendedEnd_ = false;  // at its end for appended lines, not scrolled since
  bool dragging_ = false;
  // Has a meaning just while dragging_ is set.
  ui::RichEdit::Position dragAnchor_;
};

void RichEditWidget::keyPressEvent(QKeyEvent* event) {
  if (view_) {
    view_->Key(event);
  } else {
    event->ignore();
  }
}

// Qt's own handler is not called, so the widget places no caret and starts no selection by itself;
// the view does both through the model.
void RichEditWidget::mousePressEvent(QMouseEvent* event) {
  if (view_) view_->MousePress(event);
  event->accept();
}

void RichEditWidget::mouseMoveEvent(QMouseEvent* event) {
  if (view_) view_->MouseMove(event);
  event->accept();
}

void RichEditWidget::mouseReleaseEvent(QMouseEvent* event) {
  if (view_) view_->MouseRelease();
  event->accept();
}

void RichEditWidget::contextMenuEvent(QContextMenuEvent* event) {
  if (view_) view_->ContextMenu(event);
  // Without a call to the base class, Qt's standard copy menu does not open beside the program's.
  event->accept();
}

void RichEditWidget::wheelEvent(QWheelEvent* event) {
  if (view_ && view_->Wheel(event)) {
    event->accept();
    return;
  }
  QPlainTextEdit::wheelEvent(event);
}

// ---------------------------------------------------------------- grid

class StringGridView;

// Qt does the editing and the moving between cells here, unlike in the text pane. This class
// reports keys and clicks to the view and keeps the user out of the fixed cells.
class GridWidget : public QTableWidget {
 public:
  GridWidget(QWidget* parent, StringGridView* view) : QTableWidget(parent), view_(view) {}

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;

 private:
  ViewLink<StringGridView> view_;
};

class StringGridView : public View {
 public:
  StringGridView(QtBackend& backend, ui::StringGrid& grid, View* parent) : View(backend, grid, parent), grid_(grid) {
    widget_ = new GridWidget(parent->ChildArea(), this);
    widget_->horizontalHeader()->hide();
    // Hidden, but still in charge of the row heights, which SyncOwn sets through it. The fixed
    // cells serve as the visible headings.
    widget_->verticalHeader()->hide();
    widget_->setSelectionMode(QAbstractItemView::SingleSelection);
    widget_->setSelectionBehavior(QAbstractItemView::SelectItems);
    widget_->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                             QAbstractItemView::AnyKeyPressed);
    widget_->setWordWrap(false);
    SetWidget(widget_);
    QObject::connect(widget_, &QTableWidget::itemChanged, Guard(), [this](QTableWidgetItem* item) {
      if (!FromUser() || dirty) return;
      // The model takes the column first and then the row, while Qt's calls take the row first.
      grid_.TypeIntoCell(item->column(), item->row(), FromQt(item->text()));
    });
    QObject::connect(widget_, &QTableWidget::currentCellChanged, Guard(), [this](int row, int column, int, int) {
      if (!FromUser() || dirty || row < 0 || column < 0) return;
      // Also raised when no cell is current, with -1 for both, which the line above drops. A cell
      // the model already has as current is not reported again.
      if (row != grid_.Row() || column != grid_.Col()) grid_.SetCurrent(column, row);
    });
  }

  bool Deferred(ui::Property property) const override { return property == ui::Property::Cells; }

  // ---- input from the widget
  void KeyDown(QKeyEvent* event) {
    if (FromUser()) {
      if (int key = VirtualKeyOf(event->key())) grid_.KeyDown(key, ShiftStateOf(event->modifiers()));
    }
  }
  void KeyUp(QKeyEvent* event) {
    if (FromUser() && !event->isAutoRepeat()) {
      if (int key = VirtualKeyOf(event->key())) grid_.KeyUp(key, ShiftStateOf(event->modifiers()));
    }
  }
  // Fixed cells never become current.
  bool Fixed(const QModelIndex& index) const {
    // An invalid index, as for a point beside the cells, does not count as fixed, so presses there
    // go Qt's usual way.
    return index.isValid() && (index.row() < grid_.fixedRows || index.column() < grid_.fixedCols);
  }
  // A press on a cell the user can select; fixed cells take no clicks.
  void MouseDown(QMouseEvent* event) {
    if (!FromUser() || dirty) return;
    QModelIndex index = widget_->indexAt(event->position().toPoint());
    if (!index.isValid() || Fixed(index)) return;
    // Any button other than the right and middle ones is reported as the left.
    ui::MouseButton button = event->button() == Qt::RightButton    ? ui::MouseButton::Right
                             : event->button() == Qt::MiddleButton ? ui::MouseButton::Middle
                                                                   : ui::MouseButton::Left;
    grid_.MouseDownOnCell(index.column(), index.row(), button);
  }
  void ContextMenu(QContextMenuEvent* event) {
    if (FromUser()) OpenPopupMenu(event->globalPos());
  }

 protected:
  void SyncOwn() override {
    int rows = grid_.RowCount(), cols = grid_.ColCount();
    if (widget_->rowCount() != rows) widget_->setRowCount(rows);
    if (widget_->columnCount() != cols) widget_->setColumnCount(cols);
    int rowHeight = widget_->fontMetrics().height() + 6;
    widget_->verticalHeader()->setDefaultSectionSize(rowHeight);
    QBrush fixed = widget_->palette().brush(QPalette::Button);
    for (int row = 0; row < rows; ++row) {
      for (int col = 0; col < cols; ++col) {
        QTableWidgetItem* item = widget_->item(row, col);
        if (!item) {
          item = new QTableWidgetItem();
          widget_->setItem(row, col, item);
        }
        QString text = ToQt(grid_.Cell(col, row));
        // Equal texts are skipped, as setText raises itemChanged and repaints the cell.
        if (item->text() != text) item->setText(text);
        bool isFixed = row < grid_.fixedRows || col < grid_.fixedCols;
        // A fixed cell is left enabled but can be neither selected nor edited. Other cells can be
        // selected, and edited just when the grid allows it.
        Qt::ItemFlags flags = Qt::ItemIsEnabled;
        if (!isFixed) {
          flags |= Qt::ItemIsSelectable;
          if (grid_.editable) flags |= Qt::ItemIsEditable;
        }
        if (item->flags() != flags) item->setFlags(flags);
        if (isFixed) item->setBackground(fixed);
      }
    }
    // Needs the texts in place, since it measures them.
    FitColumns();
    int row = grid_.Row(), col = grid_.Col();
    // A current cell outside the table is ignored. One that is current already is not set again,
    // because setCurrentCell would also scroll to it.
    if (row >= 0 && row < rows && col >= 0 && col < cols && (widget_->currentRow() != row || widget_->currentColumn() != col)) {
      widget_->setCurrentCell(row, col);
    }
    // Last, so that the top row the program asked for wins over any scrolling done for the current
    // cell.
    ScrollToTopRow();
  }

  // The program asked for a row at the top (once per request): the grid shows
  // from that row and from its first column.
  void ScrollToTopRow() {
    // Compares counters and not rows, so asking twice for the same row scrolls twice, while a sync
    // without a new request leaves the user's scrolling alone.
    if (topRowRequests_ == grid_.TopRowRequests()) return;
    topRowRequests_ = grid_.TopRowRequests();
    QScrollBar* across = widget_->horizontalScrollBar();
    across->setValue(across->minimum());
    // Held to the last row: row 50 in a table of 20 becomes 19. An empty table gives -1 and takes
    // the branch to the minimum.
    const int row = std::min(grid_.TopRow(), widget_->rowCount() - 1);
    if (row <= 0) {
      QScrollBar* down = widget_->verticalScrollBar();
      down->setValue(down->minimum());
    } else {
      widget_->scrollTo(widget_->model()->index(row, 0), QAbstractItemView::PositionAtTop);
    }
  }

 public:
  // Columns take the program's widths; a fixed column (the names) widens to
  // its longest text as far as the grid leaves room beside the other columns.
  // A text its column still cuts shows whole as the cell's tool tip.
  void FitColumns() {
    const int cols = widget_->columnCount();
    const int rows = widget_->rowCount();
    std::vector<int> widths(cols);
    int taken = 0;
    for (int col = 0; col < cols; ++col) {
      // Columns the program gave no width get 64 pixels.
      widths[col] = col < static_cast<int>(grid_.colWidths.size()) ? grid_.colWidths[col] : 64;
      taken += widths[col];
    }
    const QFontMetrics metrics(widget_->font());
    // The space around a cell's text, so that a text that just fits is not cut. With a frame
    // margin of 2 it is 2 * (2 + 1) + 2 = 8.
    const int padding = 2 * (widget_->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget_) + 1) + 2;
    int room = std::max(widget_->viewport()->width() - taken, 0);
    for (int col = 0; col < std::min(grid_.fixedCols, cols); ++col) {
      int longest = 0;
      for (int row = 0; row < rows; ++row) {
        if (const QTableWidgetItem* item = widget_->item(row, col)) {
          longest = std::max(longest, metrics.horizontalAdvance(item->text()) + padding);
        }
      }
      // Fixed columns take from the free room in order. With 50 pixels free, a first column
      // lacking 30 gets them all, and a second lacking 40 gets the remaining 20.
      const int extra = std::min(std::max(longest - widths[col], 0), room);
      widths[col] += extra;
      room -= extra;
    }
    for (int col = 0; col < cols; ++col) {
      // This also runs from resizeEvent, and a new width can bring a scroll bar and with it
      // another resize. Writing just the widths that differ lets that come to rest.
      if (widget_->columnWidth(col) != widths[col]) widget_->setColumnWidth(col, widths[col]);
      for (int row = 0; row < rows; ++row) {
        QTableWidgetItem* item = widget_->item(row, col);
        if (!item) continue;
        const bool cut = metrics.horizontalAdvance(item->text()) + padding > widths[col];
        const QString tip = cut ? item->text() : QString();
        if (item->toolTip() != tip) item->setToolTip(tip);
      }
    }
  }

 private:
  ui::StringGrid& grid_;
  GridWidget* widget_;
  unsigned topRowRequests_ = 0;  // the program's requests carried out
};

void GridWidget::keyPressEvent(QKeyEvent* event) {
  // The model hears of the key before Qt moves the current cell or opens an editor for it.
  if (view_) view_->KeyDown(event);
  QTableWidget::keyPressEvent(event);
}

void GridWidget::keyReleaseEvent(QKeyEvent* event) {
  QTableWidget::keyReleaseEvent(event);
  if (view_) view_->KeyUp(event);
}

void GridWidget::resizeEvent(QResizeEvent* event) {
  // The base goes first, so that FitColumns measures the viewport after Qt has dealt with the new
  // size.
  QTableWidget::resizeEvent(event);
  if (view_) view_->FitColumns();
}

void GridWidget::mousePressEvent(QMouseEvent* event) {
  // Such a press gives the grid the focus but does not reach Qt, which would otherwise act on the
  // cell.
  if (view_ && view_->Fixed(indexAt(event->position().toPoint()))) {
    setFocus(Qt::MouseFocusReason);
    event->accept();
    return;
  }
  QTableWidget::mousePressEvent(event);
  // By now Qt has made the cell current and currentCellChanged has told the model, so the click
  // arrives with the model's current cell already moved.
  if (view_) view_->MouseDown(event);
}

QModelIndex GridWidget::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) {
  QModelIndex next = QTableWidget::moveCursor(action, modifiers);
  // A move that would end on a fixed cell stays where it is: with one fixed column, Left in column
  // 1 leads to column 0 and is held back.
  return view_ && view_->Fixed(next) ? currentIndex() : next;
}

void GridWidget::contextMenuEvent(QContextMenuEvent* event) {
  if (view_) view_->ContextMenu(event);
  event->accept();
}

// ---------------------------------------------------------------- tree

class TreeViewView : public View {
 public:
  TreeViewView(QtBackend& backend, ui::TreeView& tree, View* parent) : View(backend, tree, parent), tree_(tree) {
    widget_ = new QTreeWidget(parent->ChildArea());
    widget_->setHeaderHidden(true);
    widget_->setColumnCount(1);
    widget_->setUniformRowHeights(true);
    SetWidget(widget_);
    // The selection, not the current item, follows the user: the current item
    // also moves when the tree merely takes the focus.
    QObject::connect(widget_, &QTreeWidget::itemSelectionChanged, Guard(), [this] {
      if (!FromUser()) return;
      QList<QTreeWidgetItem*> selected = widget_->selectedItems();
      if (selected.isEmpty()) return;
      if (ui::TreeNode* node = NodeOf(selected.first())) tree_.Select(node);
    });
    QObject::connect(widget_, &QTreeWidget::itemDoubleClicked, Guard(), [this](QTreeWidgetItem* item) {
      if (!FromUser()) return;
      if (ui::TreeNode* node = NodeOf(item)) tree_.DoubleClick(node);
    });
    QObject::connect(widget_, &QTreeWidget::itemExpanded, Guard(), [this](QTreeWidgetItem* item) {
      if (!FromUser()) return;
      if (ui::TreeNode* node = NodeOf(item)) tree_.Expand(node);
    });
    QObject::connect(widget_, &QTreeWidget::itemCollapsed, Guard(), [this](QTreeWidgetItem* item) {
      if (!FromUser()) return;
      // Recorded in the node, as Rebuild reads it to decide which items to open again.
      if (ui::TreeNode* node = NodeOf(item)) node->expanded = false;
    });
  }

  bool Deferred(ui::Property property) const override { return property == ui::Property::Items; }

  void Refresh(ui::Property property) override {
    // A new selection needs no rebuild, which would replace all the items and lose the scroll
    // position.
    if (property == ui::Property::ItemIndex) {
      ShowSelected();
      return;
    }
    View::Refresh(property);
  }

 protected:
  void SyncOwn() override {
    Rebuild();
    ShowSelected();
  }

 private:
  // The node an item stands for, or null while a rebuild waits: the model may
  // have dropped the item's node (and its memory may hold a new one).
  ui::TreeNode* NodeOf(QTreeWidgetItem* item) const {
    if (!item || dirty) return nullptr;
    // The item carries its node's address as a number. That is good just while the node lives,
    // hence the dirty test above.
    return reinterpret_cast<ui::TreeNode*>(item->data(0, Qt::UserRole).value<quintptr>());
  }

  void Rebuild() {
    widget_->clear();
    // clear() has deleted the items, so the pointers in the map must go with them.
    items_.clear();
    for (const auto& root : tree_.Roots()) widget_->addTopLevelItem(MakeItem(*root));
    // Done after the items are in the tree, because setExpanded has no effect on an item that
    // belongs to no tree widget yet.
    for (auto& [node, item] : items_) item->setExpanded(node->expanded);
  }

  void ShowSelected() {
    // A null selection, or a node without an item, is not in the map and leaves the tree with no
    // current item.
    auto it = items_.find(tree_.Selected());
    QTreeWidgetItem* current = it == items_.end() ? nullptr : it->second;
    if (widget_->currentItem() != current) widget_->setCurrentItem(current);
  }

  QTreeWidgetItem* MakeItem(ui::TreeNode& node) {
    auto* item = new QTreeWidgetItem(QStringList{ToQt(node.Text())});
    item->setData(0, Qt::UserRole, QVariant::fromValue(reinterpret_cast<quintptr>(&node)));
    items_[&node] = item;
    // The node says it has children although none are there yet. The arrow is shown regardless, so
    // that the user can open it and Expand is called for the node.
    if (node.hasChildren && node.Children().empty()) {
      item->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
    }
    // Calls itself for the whole branch, so a node's descendants are entered in items_ as well.
    for (const auto& child : node.Children()) item->addChild(MakeItem(*child));
    return item;
  }

  ui::TreeView& tree_;
  QTreeWidget* widget_;
  // The items belong to the tree widget; the map is valid from one Rebuild to the next.
  std::unordered_map<const ui::TreeNode*, QTreeWidgetItem*> items_;
};

}  // namespace

std::unique_ptr<View> MakeRichEditView(QtBackend& backend, ui::RichEdit& edit, View* parent) {
  return std::make_unique<RichEditView>(backend, edit, parent);
}
std::unique_ptr<View> MakeStringGridView(QtBackend& backend, ui::StringGrid& grid, View* parent) {
  return std::make_unique<StringGridView>(backend, grid, parent);
}
std::unique_ptr<View> MakeTreeViewView(QtBackend& backend, ui::TreeView& tree, View* parent) {
  return std::make_unique<TreeViewView>(backend, tree, parent);
}

}  // namespace uiqt
