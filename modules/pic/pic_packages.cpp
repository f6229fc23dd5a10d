/*
 * Looks up a package row by key and connected model, and shows its placement from whichever source
 * the row fills in.
 */
#include "modules/pic/pic_packages.h"

#include "link/protocol/programmer_state.h"
#include "modules/common/module_services.h"

namespace pic {

namespace {

bool ServesModel(const PicPackage& package) {
  switch (package.models) {
    case ModelRule::BelowQel7720:
      return modelCode < ModelQel7720;
    case ModelRule::FromQel7720:
      return modelCode >= ModelQel7720;
    case ModelRule::Any:
      break;
  }
  return true;
}

}  // namespace

const PicPackage* FindPicPackage(std::span<const PicPackage> packages, int32_t key) {
  for (const PicPackage& package : packages) {
    // Key 14 can match twice in a table: kDip14Reversed below ModelQel7720, kDip14 from it on.
    if (package.key == key && ServesModel(package)) return &package;
  }
  return nullptr;
}

void ShowPackagePlacement(const PicPackage& package) {
  // Tested first: kPlcc44 and kQfp44 also have placementCode 0 and would otherwise reach the
  // socket placement.
  if (package.picture != nullptr) {
    ShowPlacementPicture(package.picture);
  } else if (package.placementCode != 0) {
    ShowPlacementByCode(package.placementCode);
  } else {
    ShowSocketPlacement(package.socketFirst, package.key, 0, 1);
  }
}

}  // namespace pic
