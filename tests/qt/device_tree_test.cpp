// The device tree on screen, opened by its arrows as a user opens it: a vendor
// opened by its arrow lists its chips of its own category (of every category
// under "All devices"), whichever category was opened last, and a chip picked
// there is the one chosen.
#include <QMessageBox>
#include <QTreeWidget>
#include <string>

#include "app/sel_type_tree.h"
#include "app/shell_globals.h"
#include "qt/program_dialogs.h"

namespace {

using qeltest::Pump;
using qeltest::WhenModal;

class DeviceTreeTest : public qeltest::ProgramDialogsTest {
 protected:
  QTreeWidget* Tree() { return qobject_cast<QTreeWidget*>(backend->WidgetOf(*SelTypeTree1->TreeView1)); }

  // The item with a text among the children of a parent (the top level for
  // none). Items are made anew whenever the tree changes: look them up again.
  QTreeWidgetItem* Item(QTreeWidgetItem* parent, const QString& text) {
    QTreeWidget* tree = Tree();
    const int count = parent ? parent->childCount() : tree->topLevelItemCount();
    for (int i = 0; i < count; ++i) {
      QTreeWidgetItem* item = parent ? parent->child(i) : tree->topLevelItem(i);
      if (item->text(0) == text) return item;
    }
    return nullptr;
  }

  QStringList Children(QTreeWidgetItem* item) {
    QStringList texts;
    for (int i = 0; item && i < item->childCount(); ++i) texts << item->child(i)->text(0);
    return texts;
  }

  // Clicks the arrow in front of an item.
  void ClickArrow(QTreeWidgetItem* item) {
    ASSERT_NE(item, nullptr);
    QTreeWidget* tree = Tree();
    tree->scrollToItem(item);
    const QRect row = tree->visualItemRect(item);
    ASSERT_FALSE(row.isEmpty()) << item->text(0).toStdString();
    qeltest::MouseClick(tree->viewport(), QPoint(row.left() - tree->indentation() / 2, row.center().y()));
    Pump(30);
  }
};

TEST_F(DeviceTreeTest, AVendorOpenedByItsArrowListsItsChips) {
  bool stayedOpen = false;
  WhenModal([&](QWidget* modal) {
    Pump(20);
    // Under "All devices": the vendor's chips of every category.
    ClickArrow(Item(nullptr, "ALL All devices"));
    QTreeWidgetItem* all = Item(nullptr, "ALL All devices");
    ASSERT_NE(all, nullptr);
    EXPECT_TRUE(all->isExpanded());
    ASSERT_GT(all->childCount(), 0);
    EXPECT_EQ(all->child(0)->text(0), "INTEL");
    ClickArrow(all->child(0));
    QTreeWidgetItem* intel = Item(nullptr, "ALL All devices")->child(0);
    EXPECT_TRUE(intel->isExpanded());
    EXPECT_EQ(Children(intel).mid(0, 2), (QStringList{"2716(12.7V)", "2716(21V)"}));

    // A vendor of the microcontrollers, opened after the EPROM category: its
    // microcontrollers, no EPROM of the same vendor.
    ClickArrow(Item(nullptr, "MPU MPU"));
    ClickArrow(Item(nullptr, "EPR EPROM"));
    ClickArrow(Item(Item(nullptr, "MPU MPU"), "ATMEL"));
    QTreeWidgetItem* atmel = Item(Item(nullptr, "MPU MPU"), "ATMEL");
    ASSERT_NE(atmel, nullptr);
    EXPECT_TRUE(atmel->isExpanded());
    const QStringList chips = Children(atmel);
    EXPECT_TRUE(chips.contains("AT89C51"));
    EXPECT_FALSE(chips.contains("AT27C2048"));

    // Its chip, picked by a double click, is the one chosen; its design is not
    // in the working folder, which the module's box says.
    QTreeWidgetItem* chip = Item(atmel, "AT89C51");
    ASSERT_NE(chip, nullptr);
    Tree()->scrollToItem(chip);
    WhenModal([](QWidget* box) {
      ASSERT_NE(qobject_cast<QMessageBox*>(box), nullptr);
      qobject_cast<QMessageBox*>(box)->accept();
    });
    qeltest::MouseDoubleClick(Tree()->viewport(), Tree()->visualItemRect(chip).center());
    Pump(20);
    stayedOpen = modal->isVisible() && !SelTypeTree1->ModalLoopDone();
    if (stayedOpen) SelTypeTree1->ButtonCancel->Click();
  });
  main->ToolSelType->Execute();
  EXPECT_FALSE(stayedOpen);
  EXPECT_EQ(SelTypeTree1->treeAccepted, 1);
  EXPECT_EQ(deviceName, "AT89C51");
  EXPECT_EQ(deviceLine.substr(0, 9), "P89C51 1 ");
}

}  // namespace
