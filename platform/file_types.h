#pragma once
// Making the program an opener of its file types. Here that is the desktop's
// way: a shared-MIME type with the extension's pattern and a desktop entry that
// starts the program with the file, both under the user's XDG data folder. The
// user's choice of default programs (mimeapps.list) is never touched: the entry
// is offered beside the others. The writer is replaceable; tests install a fake.
#include <string>

namespace platform {

struct FileTypeRegistration {
  std::string extension;    // with its dot: ".qel"
  std::string progId;       // names the type and its desktop entry: "Qelmar_Project"
  std::string description;  // the type's comment and the entry's name
  std::string programPath;  // the program as the program names it (Windows form)
  int iconIndex = 0;
};

// The MIME type of a registration: "application/x-" and the identifier in lower case.
std::string FileTypeMimeType(const FileTypeRegistration& type);

class FileTypeWriter {
 public:
  virtual ~FileTypeWriter() = default;
  // Writes the type's MIME package and its desktop entry. False when a file
  // could not be written.
  virtual bool Register(const FileTypeRegistration& type);
  // Starts the desktop's tools that refresh their caches from the files written,
  // without waiting for them (their absence is no failure).
  virtual void RefreshDatabases();
};

// Replaces the writer; null restores the desktop's one.
void SetFileTypeWriter(FileTypeWriter* writer);

bool RegisterFileType(const FileTypeRegistration& type);
// Once the types are registered: the desktop learns of them in the background.
void RefreshFileTypeDatabases();

// The folder the desktop's writer uses: $XDG_DATA_HOME, else $HOME/.local/share;
// empty when neither is known.
std::string XdgDataHome();

}  // namespace platform
