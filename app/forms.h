#pragma once
// The program's windows are created once at start-up, in a fixed order, and live
// until the program ends. Each form class has one global instance pointer.
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ui/controls.h"

namespace app_detail {
void KeepForm(std::unique_ptr<ui::Form> form, std::function<void()> clearInstance);
}

// Creates a form, stores it in its global instance pointer and keeps it alive
// until DestroyAllForms.
template <class T, class... Args>
T* CreateForm(T*& instance, Args&&... args) {
  auto form = std::make_unique<T>(std::forward<Args>(args)...);
  T* raw = form.get();
  instance = raw;
  app_detail::KeepForm(std::move(form), [&instance] { instance = nullptr; });
  return raw;
}

// Destroys the forms in reverse order of creation and clears their pointers.
void DestroyAllForms();

// The names of the living forms, in order of creation.
std::vector<std::string> CreatedFormNames();
