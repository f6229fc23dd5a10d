/*
 * Owns the program's forms in one list, in creation order, and takes them down from the back.
 */
#include "app/forms.h"

#include <vector>

#include "platform/state_reset.h"

namespace {

struct KeptForm {
  std::unique_ptr<ui::Form> form;
  std::function<void()> clearInstance;
};

std::vector<KeptForm>& Kept() {
  static std::vector<KeptForm> forms;
  return forms;
}

const bool registered = platform::RegisterStateReset("forms", [] { DestroyAllForms(); });

}  // namespace

namespace app_detail {
void KeepForm(std::unique_ptr<ui::Form> form, std::function<void()> clearInstance) {
  Kept().push_back({std::move(form), std::move(clearInstance)});
}
}  // namespace app_detail

void DestroyAllForms() {
  auto& forms = Kept();
  while (!forms.empty()) {
    // The entry leaves the list and the global pointer is cleared before the form is destroyed, so
    // code run by its destructor no longer finds it through either.
    KeptForm last = std::move(forms.back());
    forms.pop_back();
    last.clearInstance();
    last.form.reset();
  }
}

std::vector<std::string> CreatedFormNames() {
  std::vector<std::string> names;
  for (const KeptForm& kept : Kept()) names.push_back(kept.form->Name());
  return names;
}
