// Menus and tool bars: the menu bar, menu entries, popup menus, the tool bar and
// its buttons. Entries show their action's caption, hint, enabled and visible
// state and follow the action whenever it changes.
#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QShortcut>
#include <QToolBar>

#include "ui/qt/qt_backend.h"
#include "ui/qt/qt_convert.h"
#include "ui/qt/qt_icons.h"
#include "ui/qt/qt_view.h"

namespace uiqt {
namespace {

// Puts a child's entry into a menu, menu bar or tool bar in its place among
// the entries of its siblings.
void InsertEntry(QtBackend& backend, QWidget* container, View& parent, View& child) {
  QAction* entry = child.EntryAction();
  // A child without an entry has nothing to insert, and one already present stays where it is, so
  // a repeated call does no harm.
  if (!entry || container->actions().contains(entry)) return;
  QAction* before = nullptr;
  bool passed = false;
  // Looks among the siblings after the child, in model order, for the first whose entry is already
  // in the container. With A, B, C in the model and A and C shown, adding B finds C and goes in
  // before it. Siblings that have no view or entry yet are passed over.
  for (auto& sibling : parent.Model().Children()) {
    if (sibling.get() == &child.Model()) {
      passed = true;
      continue;
    }
    if (!passed) continue;
    View* view = backend.ViewOf(*sibling);
    if (view && view->EntryAction() && container->actions().contains(view->EntryAction())) {
      before = view->EntryAction();
      break;
    }
  }
  // With no later entry found, before is null and Qt appends the entry at the end.
  container->insertAction(before, entry);
}

// A view whose entry follows an action (menu entries and tool buttons).
class EntryView : public View {
 public:
  EntryView(QtBackend& backend, ui::Component& component, View* parent) : View(backend, component, parent) {
    // Made without a Qt parent, so nothing else frees it and the destructor has to hand it over
    // for disposal.
    entry_ = new QAction();
  }
  ~EntryView() override {
    // The backend must forget this view before it is gone, or a later change of the action would
    // call ActionChanged on a destroyed object.
    if (bound_) Backend().UnbindAction(bound_, this);
    Backend().Dispose(entry_);
  }

  QAction* EntryAction() const override { return entry_; }
  void ActionChanged() override { SyncOwn(); }
  // Whatever property changed, the whole entry is read again. Several of its values mix component
  // and action, so no single property maps to one of them.
  void Refresh(ui::Property) override { SyncOwn(); }

 protected:
  // An entry is a QAction and this class sets no widget, so the base's common widget settings have
  // nothing to act on.
  void SyncCommon() override {}
  // Follows the action the entry shows now.
  void Bind(const ui::Action* action) {
    // SyncOwn calls this at each sync, so the usual case of an unchanged action must cost nothing
    // and must not bind twice.
    if (bound_ == action) return;
    if (bound_) Backend().UnbindAction(bound_, this);
    bound_ = action;
    if (bound_) Backend().BindAction(bound_, this);
  }

  QAction* entry_;

 private:
  const ui::Action* bound_ = nullptr;
};

// ---------------------------------------------------------------- menus

class MenuItemView : public EntryView {
 public:
  MenuItemView(QtBackend& backend, ui::MenuItem& item, View* parent) : EntryView(backend, item, parent), item_(item) {
    QObject::connect(entry_, &QAction::triggered, Guard(), [this] {
      if (FromUser()) item_.Choose();
    });
    // An item that already has children gets its submenu at once; otherwise the first child with
    // an entry creates it in ChildAdded.
    if (!item.Children().empty()) EnsureSubmenu();
  }
  // setMenu does not make the entry the owner of the submenu, so it is disposed of separately from
  // the entry.
  ~MenuItemView() override { Backend().Dispose(submenu_); }

  void ChildAdded(View& child) override {
    if (!child.EntryAction()) return;
    EnsureSubmenu();
    InsertEntry(Backend(), submenu_, *this, child);
  }

 protected:
  void SyncOwn() override {
    // Binding comes before the values are read, so the entry follows the very action it is about
    // to show. A null action releases the old one.
    Bind(item_.action);
    const ui::Action* action = item_.action;
    // With an action, its caption and hint replace the item's own. Enabled and visible are
    // combined instead: an enabled item with a disabled action shows as disabled.
    const std::string caption = action ? action->Caption() : item_.Caption();
    QString text = MenuEntryText(caption, item_.accessKey);
    entry_->setSeparator(caption == "-");
    entry_->setText(text);
    if (submenu_) submenu_->setTitle(text);
    QString hint = ToQt(action ? action->Hint() : item_.Hint());
    entry_->setStatusTip(hint);
    // Without a hint the tool tip is the plain caption and not text, which MenuEntryText has
    // prepared with the access key.
    entry_->setToolTip(hint.isEmpty() ? ToQt(caption) : hint);
    entry_->setEnabled(item_.Enabled() && (!action || action->Enabled()));
    entry_->setVisible(item_.Visible() && (!action || action->Visible()));
    // The empty sequence is set on purpose, as it removes the shortcut of an action the entry
    // showed before.
    entry_->setShortcut(action && !action->shortcut.empty() ? QKeySequence(ToQt(action->shortcut)) : QKeySequence());
    bool checked = action && action->Checked();
    // An entry being unchecked has to stay checkable for this sync so that setChecked(false) takes
    // effect as a change; the next sync then makes it uncheckable. An entry that is not checked
    // and was not before has no check mark at all.
    entry_->setCheckable(checked || entry_->isChecked());
    entry_->setChecked(checked);
  }

 private:
  void EnsureSubmenu() {
    if (submenu_) return;
    submenu_ = new QMenu();
    // SyncOwn gives a submenu its title when there is one. A submenu made later takes the text the
    // entry has by then.
    submenu_->setTitle(entry_->text());
    entry_->setMenu(submenu_);
  }

  ui::MenuItem& item_;
  QMenu* submenu_ = nullptr;
};

// The menu bar as the keyboard reaches it on the desktop: Alt with an entry's
// access key opens that menu (Qt's mnemonics), F10 opens the first menu.
class MenuBarView : public View {
 public:
  MenuBarView(QtBackend& backend, ui::MenuBar& bar, View* parent) : View(backend, bar, parent) {
    bar_ = new QMenuBar(parent->ChildArea());
    // On desktops with a shared menu bar at the top of the screen, such as macOS, Qt would move
    // the menus there. This keeps them inside the window.
    bar_->setNativeMenuBar(false);
    auto* f10 = new QShortcut(QKeySequence(Qt::Key_F10), bar_);
    // The key works from wherever the focus is within the window, not just on the bar.
    f10->setContext(Qt::WindowShortcut);
    QObject::connect(f10, &QShortcut::activated, Guard(), [this] { OpenFirstMenu(); });
    SetWidget(bar_);
  }
  void ChildAdded(View& child) override { InsertEntry(Backend(), bar_, *this, child); }

 private:
  void OpenFirstMenu() {
    for (QAction* entry : bar_->actions()) {
      // Takes the first entry the user could open with the mouse. If there is none, F10 does
      // nothing.
      if (entry->isVisible() && entry->isEnabled() && !entry->isSeparator()) {
        bar_->setActiveAction(entry);
        return;
      }
    }
  }

  QMenuBar* bar_;
};

class PopupMenuView : public View {
 public:
  PopupMenuView(QtBackend& backend, ui::PopupMenu& popup, View* parent) : View(backend, popup, parent) {
    // Held without a parent or SetWidget, so the destructor disposes of it. Code that opens the
    // menu gets it through PopupMenuOf.
    menu_ = new QMenu();
  }
  ~PopupMenuView() override { Backend().Dispose(menu_); }
  void ChildAdded(View& child) override { InsertEntry(Backend(), menu_, *this, child); }
  QMenu* Menu() const { return menu_; }

 protected:
  // A popup menu is never shown by visibility: only a right click opens it.
  void SyncCommon() override {}

 private:
  QMenu* menu_;
};

// ---------------------------------------------------------------- tool bar

class ToolBarView : public View {
 public:
  ToolBarView(QtBackend& backend, ui::ToolBar& bar, View* parent) : View(backend, bar, parent) {
    bar_ = new QToolBar(parent->ChildArea());
    bar_->setMovable(false);
    bar_->setFloatable(false);
    bar_->setIconSize(QSize(24, 24));
    bar_->setToolButtonStyle(Qt::ToolButtonIconOnly);
    SetWidget(bar_);
  }
  void ChildAdded(View& child) override { InsertEntry(Backend(), bar_, *this, child); }

 private:
  QToolBar* bar_;
};

class ToolButtonView : public EntryView {
 public:
  ToolButtonView(QtBackend& backend, ui::ToolButton& button, View* parent)
      : EntryView(backend, button, parent), button_(button) {
    QObject::connect(entry_, &QAction::triggered, Guard(), [this] {
      if (FromUser()) button_.Click();
    });
  }

 protected:
  void SyncOwn() override {
    // Runs before the test for null, so a button that lost its action is also unbound from it.
    Bind(button_.action);
    const ui::Action* action = button_.action;
    // A button without an action is a gap between the others; the rest of the settings are read
    // from an action and do not apply.
    if (!action) {
      entry_->setSeparator(true);
      return;
    }
    // Undoes the separator state in case the button had no action at an earlier sync.
    entry_->setSeparator(false);
    QString caption = ToQt(action->Caption());
    QString hint = ToQt(action->Hint());
    entry_->setIcon(ToolBarIcon(action->imageIndex));
    // The bar shows icons alone, so this text appears where Qt lists the entry in words; the hint
    // is preferred to the caption there as in the tool tip.
    entry_->setText(hint.isEmpty() ? caption : hint);
    entry_->setToolTip(hint.isEmpty() ? caption : hint);
    entry_->setStatusTip(hint);
    entry_->setEnabled(button_.Enabled() && action->Enabled());
    entry_->setVisible(button_.Visible() && action->Visible());
  }

 private:
  ui::ToolButton& button_;
};

}  // namespace

// Gives null for a view of any other kind. The menu still belongs to the view and must not be used
// after the view is gone.
QMenu* PopupMenuOf(View& view) {
  auto* popup = dynamic_cast<PopupMenuView*>(&view);
  return popup ? popup->Menu() : nullptr;
}

std::unique_ptr<View> MakeMenuBarView(QtBackend& backend, ui::MenuBar& bar, View* parent) {
  return std::make_unique<MenuBarView>(backend, bar, parent);
}
std::unique_ptr<View> MakeMenuItemView(QtBackend& backend, ui::MenuItem& item, View* parent) {
  return std::make_unique<MenuItemView>(backend, item, parent);
}
std::unique_ptr<View> MakePopupMenuView(QtBackend& backend, ui::PopupMenu& popup, View* parent) {
  return std::make_unique<PopupMenuView>(backend, popup, parent);
}
std::unique_ptr<View> MakeToolBarView(QtBackend& backend, ui::ToolBar& bar, View* parent) {
  return std::make_unique<ToolBarView>(backend, bar, parent);
}
std::unique_ptr<View> MakeToolButtonView(QtBackend& backend, ui::ToolButton& button, View* parent) {
  return std::make_unique<ToolButtonView>(backend, button, parent);
}

}  // namespace uiqt
