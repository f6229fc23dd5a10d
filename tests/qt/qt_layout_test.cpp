// Placing controls: Align in child order (top, bottom, left and right edges,
// then the client area) and Bounds for controls without an alignment.
#include <QGroupBox>
#include <QPushButton>

#include "qt/qt_test_support.h"

namespace {

using qeltest::Pump;

class QtLayoutTest : public qeltest::QtFixture {};

QRect Geometry(uiqt::QtBackend& backend, const ui::Component& component) {
  QWidget* widget = backend.WidgetOf(component);
  return widget ? widget->geometry() : QRect();
}

TEST_F(QtLayoutTest, AlignedControlsShareTheAreaInChildOrder) {
  ui::Form form("LayoutForm");
  form.SetSize(400, 300);
  // Declared in a mixed order: the edges are taken top, bottom, left, right, then the client.
  auto* left = form.Add<ui::Panel>("Left");
  left->SetAlign(ui::Align::Left);
  left->SetSize(80, 10);
  auto* top1 = form.Add<ui::Panel>("Top1");
  top1->SetAlign(ui::Align::Top);
  top1->SetSize(10, 30);
  auto* bottom1 = form.Add<ui::Panel>("Bottom1");
  bottom1->SetAlign(ui::Align::Bottom);
  bottom1->SetSize(10, 20);
  auto* client = form.Add<ui::Panel>("Client");
  client->SetAlign(ui::Align::Client);
  auto* top2 = form.Add<ui::Panel>("Top2");
  top2->SetAlign(ui::Align::Top);
  top2->SetSize(10, 40);
  auto* bottom2 = form.Add<ui::Panel>("Bottom2");
  bottom2->SetAlign(ui::Align::Bottom);
  bottom2->SetSize(10, 50);
  auto* right = form.Add<ui::Panel>("Right");
  right->SetAlign(ui::Align::Right);
  right->SetSize(17, 10);
  auto* placed = form.Add<ui::Button>("Placed");
  placed->SetBounds({100, 100, 60, 24});
  Show(form);

  EXPECT_EQ(Geometry(*backend, *top1), QRect(0, 0, 400, 30));
  EXPECT_EQ(Geometry(*backend, *top2), QRect(0, 30, 400, 40));
  EXPECT_EQ(Geometry(*backend, *bottom1), QRect(0, 280, 400, 20));  // the first bottom control is lowest
  EXPECT_EQ(Geometry(*backend, *bottom2), QRect(0, 230, 400, 50));
  EXPECT_EQ(Geometry(*backend, *left), QRect(0, 70, 80, 160));
  EXPECT_EQ(Geometry(*backend, *right), QRect(383, 70, 17, 160));
  EXPECT_EQ(Geometry(*backend, *client), QRect(80, 70, 303, 160));
  EXPECT_EQ(Geometry(*backend, *placed), QRect(100, 100, 60, 24));
  // The model learns the sizes its aligned controls got, as the program reads them.
  EXPECT_EQ(right->Height(), 160);
  EXPECT_EQ(client->Width(), 303);
  EXPECT_EQ(left->Bounds().top, 70);
  // A control placed by position lies above the aligned ones.
  QWidget* window = backend->WidgetOf(form);
  EXPECT_EQ(window->childAt(110, 110), backend->WidgetOf(*placed));

  // Hiding a control gives its space to the others; the window's size reaches them too.
  top2->SetVisible(false);
  EXPECT_EQ(Geometry(*backend, *left), QRect(0, 30, 80, 200));
  window->resize(500, 300);
  Pump();
  EXPECT_EQ(form.Width(), 500);
  EXPECT_EQ(Geometry(*backend, *client), QRect(80, 30, 403, 200));
  EXPECT_EQ(Geometry(*backend, *right), QRect(483, 30, 17, 200));
  placed->SetPosition(10, 5);
  EXPECT_EQ(Geometry(*backend, *placed), QRect(10, 5, 60, 24));
  // An edge control larger than what is left gets what is left.
  bottom2->SetSize(10, 1000);
  EXPECT_EQ(Geometry(*backend, *bottom2).height(), 250);
  EXPECT_EQ(Geometry(*backend, *client).height(), 0);
}

// A window made small for a moment (while it is built, or by the user) squeezes
// its edge controls; grown again, they have their own sizes back.
TEST_F(QtLayoutTest, SqueezedEdgeControlsGetTheirSizeBackWhenTheAreaGrows) {
  ui::Form form("LayoutForm");
  form.SetSize(300, 200);
  auto* strip = form.Add<ui::Panel>("Strip");
  strip->SetAlign(ui::Align::Bottom);
  strip->SetSize(300, 30);
  auto* bar = form.Add<ui::Panel>("Bar");
  bar->SetAlign(ui::Align::Right);
  bar->SetSize(17, 10);
  auto* client = form.Add<ui::Panel>("Client");
  client->SetAlign(ui::Align::Client);
  QWidget* window = Show(form);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(Geometry(*backend, *strip), QRect(0, 170, 300, 30));

  window->resize(12, 8);
  Pump();
  EXPECT_EQ(Geometry(*backend, *strip).height(), 8);
  EXPECT_EQ(Geometry(*backend, *bar).width(), 12);
  // The model keeps the sizes the controls want along their edges.
  EXPECT_EQ(strip->Height(), 30);
  EXPECT_EQ(bar->Width(), 17);

  window->resize(300, 200);
  Pump();
  EXPECT_EQ(Geometry(*backend, *strip), QRect(0, 170, 300, 30));
  EXPECT_EQ(Geometry(*backend, *bar), QRect(283, 0, 17, 170));
  EXPECT_EQ(Geometry(*backend, *client), QRect(0, 0, 283, 170));
  // What they got across their edges is learnt as before.
  EXPECT_EQ(strip->Width(), 300);
  EXPECT_EQ(bar->Height(), 170);
}

TEST_F(QtLayoutTest, ContainersLayOutTheirOwnChildren) {
  ui::Form form("LayoutForm");
  form.SetSize(300, 200);
  auto* panel = form.Add<ui::Panel>("Panel1");
  panel->SetAlign(ui::Align::Bottom);
  panel->SetSize(300, 40);
  auto* button = panel->Add<ui::Button>("ButtonCode");
  button->SetBounds({4, 3, 130, 24});
  auto* box = form.Add<ui::GroupBox>("GroupBoxPar");
  box->SetCaption("Placement");
  box->SetBounds({8, 4, 200, 140});
  auto* inner = box->Add<ui::Panel>("Inner");
  inner->SetAlign(ui::Align::Client);
  Show(form);

  EXPECT_EQ(Geometry(*backend, *panel), QRect(0, 160, 300, 40));
  EXPECT_EQ(Geometry(*backend, *button), QRect(4, 3, 130, 24));
  EXPECT_EQ(backend->WidgetOf(*button)->parentWidget(), backend->WidgetOf(*panel));
  // Inside a group box the client area keeps clear of the caption.
  QRect client = Geometry(*backend, *inner);
  EXPECT_GT(client.top(), 8);
  EXPECT_LT(client.bottom(), 140);
  EXPECT_EQ(dynamic_cast<QGroupBox*>(backend->WidgetOf(*box))->title(), "Placement");

  // A control added to a shown form gets its widget at once.
  auto* late = panel->Add<ui::Button>("ButtonData");
  late->SetBounds({138, 3, 130, 24});
  late->SetCaption("Data:");
  auto* lateButton = dynamic_cast<QPushButton*>(backend->WidgetOf(*late));
  ASSERT_NE(lateButton, nullptr);
  EXPECT_EQ(lateButton->geometry(), QRect(138, 3, 130, 24));
  EXPECT_EQ(lateButton->text(), "Data:");
}

}  // namespace
