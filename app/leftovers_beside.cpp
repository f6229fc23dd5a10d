/*
 * Has the leftovers beside a file cleared, then logs the path and length of each one reported that
 * is not held.
 */
#include "app/leftovers_beside.h"

#include "app/data_file_saving.h"
#include "app/messages.h"
#include "platform/unfinished_saves.h"

void TellLeftoversBeside(const std::string& path) {
  for (const platform::SaveLeftover& leftover : platform::ClearLeftoversBeside(path)) {
    if (leftover.held) continue;
    LogPickedLine(PickLanguageText(kSaveLeftoverBeside, {leftover.path, path, std::to_string(leftover.length)}));
  }
}
