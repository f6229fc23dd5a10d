#pragma once
// What the run window's bar shows while a module runs: installed in front of the
// test's backend (which still answers everything), it records 0 each time the run
// window opens (ShowRunProgress(0)) and every new position of its bar after that.
//
//   moduletest::ProgressWatch progress;
//   Run(OpErase);
//   EXPECT_EQ(progress.Values(), (std::vector<int>{0, 204, 408, 612, 816}));
#include <vector>

#include "app/disp_run.h"
#include "ui/backend.h"
#include "ui/controls.h"

namespace moduletest {

class ProgressWatch : public ui::Backend {
 public:
  ProgressWatch() : next_(ui::SetBackend(this)), last_(DispRun1 ? DispRun1->ProgressBar1->Position() : 0) {}
  ~ProgressWatch() override { ui::SetBackend(next_); }
  ProgressWatch(const ProgressWatch&) = delete;
  ProgressWatch& operator=(const ProgressWatch&) = delete;

  const std::vector<int>& Values() const { return values_; }
  void Clear() { values_.clear(); }

  void RunModal(ui::Form& form) override { next_->RunModal(form); }
  void FormVisibilityChanged(ui::Form& form) override {
    if (&form == DispRun1 && form.Visible()) {
      values_.push_back(0);
      last_ = DispRun1->ProgressBar1->Position();
    }
    next_->FormVisibilityChanged(form);
  }
  int ShowMessageBox(const ui::MessageRequest& request) override { return next_->ShowMessageBox(request); }
  bool ExecuteFileDialog(ui::FileDialog& dialog) override { return next_->ExecuteFileDialog(dialog); }
  bool ExecutePrintDialog(ui::PrintDialog& dialog) override { return next_->ExecutePrintDialog(dialog); }
  void PrintText(const ui::RichEdit& pane, const std::string& title) override { next_->PrintText(pane, title); }
  void SetClipboardText(const std::string& text) override { next_->SetClipboardText(text); }
  void ProcessPaintEvents() override { next_->ProcessPaintEvents(); }
  void TimerChanged(ui::Timer& timer) override { next_->TimerChanged(timer); }
  void ComponentChanged(ui::Component& component, ui::Property property) override {
    // A new range (the opening sets the code size) is no new position.
    if (DispRun1 && &component == DispRun1->ProgressBar1 && property == ui::Property::Value &&
        DispRun1->ProgressBar1->Position() != last_) {
      last_ = DispRun1->ProgressBar1->Position();
      values_.push_back(last_);
    }
    next_->ComponentChanged(component, property);
  }
  void ComponentDestroyed(ui::Component& component) override { next_->ComponentDestroyed(component); }

 private:
  ui::Backend* next_;
  int last_;  // the bar's position last recorded
  std::vector<int> values_;
};

}  // namespace moduletest
