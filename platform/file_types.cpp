/*
 * Registers a file type with the Linux desktop by writing two files under the user's data folder:
 * a shared-MIME package that ties the extension to a MIME type, and a desktop entry that names the
 * same type and starts the program. The free functions at the end pass each call to the installed
 * writer, or to the built-in one when none is set. Both files go through ReplaceFileContent, so
 * each is replaced whole or not at all. The desktop's caches are refreshed separately, so the
 * refresh belongs after the last registration.
 */
#include "platform/file_types.h"

#include <cstdlib>
#include <filesystem>

#include "platform/file_replacement.h"
#include "platform/letter_case.h"
#include "platform/paths.h"
#include "platform/process.h"

namespace platform {
namespace {

// Returned by reference so that SetFileTypeWriter can assign through it; null means the built-in
// writer.
FileTypeWriter*& InstalledWriter() {
  static FileTypeWriter* writer = nullptr;
  return writer;
}

FileTypeWriter& DesktopWriter() {
  static FileTypeWriter writer;
  return writer;
}

FileTypeWriter& CurrentWriter() {
  FileTypeWriter* writer = InstalledWriter();
  return writer ? *writer : DesktopWriter();
}

// A variable set to an empty string counts as unset. With HOME=/home/u and no XDG_DATA_HOME, the
// result is /home/u/.local/share.
std::string FolderFromEnvironment(const char* variable, const char* underHome) {
  const char* value = std::getenv(variable);
  if (value && *value) return value;
  const char* home = std::getenv("HOME");
  if (home && *home) return std::string(home) + underHome;
  return {};
}

bool WriteWholeFile(const std::string& path, const std::string& text) {
  std::error_code error;
  // The error is not looked at here: without the folder, the save below fails and reports it.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
  return ReplaceFileContent(path, text).saved;
}

std::string XmlText(const std::string& text) {
  std::string escaped;
  for (char c : text) {
    switch (c) {
      case '&': escaped += "&amp;"; break;
      case '<': escaped += "&lt;"; break;
      case '>': escaped += "&gt;"; break;
      case '"': escaped += "&quot;"; break;
      default: escaped += c;
    }
  }
  return escaped;
}

// One argument of an Exec line: quoted, with '"', '`', '$' and '\\' escaped for
// the quoting and then '\\' escaped again for the string value; '%' doubled.
std::string ExecArgument(const std::string& argument) {
  // In the entry, a $ becomes two backslashes and $, and one backslash becomes four: reading the
  // string value halves them, then the unquoting takes the rest.
  std::string quoted = "\"";
  for (char c : argument) {
    if (c == '"' || c == '`' || c == '$') {
      quoted += "\\\\";
      quoted += c;
    } else if (c == '\\') {
      quoted += "\\\\\\\\";
    } else if (c == '%') {
      quoted += "%%";
    } else {
      quoted += c;
    }
  }
  return quoted + "\"";
}

// The program the entry starts: the named file when it exists, else the
// running program itself (the Windows name of the program file has no
// counterpart here).
std::string ProgramFile(const std::string& programPath) {
  if (!programPath.empty() && FileExists(programPath)) return MapPath(programPath);
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? MapPath(programPath) : self.string();
}

std::string MimePackage(const FileTypeRegistration& type) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
         "  <mime-type type=\"" +
         FileTypeMimeType(type) + "\">\n    <comment>" + XmlText(type.description) +
         "</comment>\n    <glob pattern=\"*" + XmlText(type.extension) +
         "\"/>\n  </mime-type>\n</mime-info>\n";
}

// The %f stays outside ExecArgument, which would double its percent sign; the launcher puts the
// opened file there. NoDisplay keeps the entry out of menus.
std::string DesktopEntry(const FileTypeRegistration& type) {
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=" +
         type.description + "\nComment=" + type.description + "\nExec=" + ExecArgument(ProgramFile(type.programPath)) +
         " %f\nMimeType=" + FileTypeMimeType(type) + ";\nTerminal=false\nNoDisplay=true\n";
}

}  // namespace

std::string XdgDataHome() { return FolderFromEnvironment("XDG_DATA_HOME", "/.local/share"); }

std::string FileTypeMimeType(const FileTypeRegistration& type) {
  return "application/x-" + AsciiLowerCase(type.progId);
}

bool FileTypeWriter::Register(const FileTypeRegistration& type) {
  const std::string data = XdgDataHome();
  // An empty folder would turn the paths below into ones at the root.
  if (data.empty() || type.progId.empty()) return false;
  // When the package fails, no entry is written; when only the entry fails, the package stays.
  return WriteWholeFile(data + "/mime/packages/" + type.progId + ".xml", MimePackage(type)) &&
         WriteWholeFile(data + "/applications/" + type.progId + ".desktop", DesktopEntry(type));
}

void FileTypeWriter::RefreshDatabases() {
  const std::string data = XdgDataHome();
  if (data.empty()) return;
  StartProcessDetached("update-mime-database", {data + "/mime"}, "");
  StartProcessDetached("update-desktop-database", {data + "/applications"}, "");
}

// The pointer is kept, not owned: the writer must outlive its use here.
void SetFileTypeWriter(FileTypeWriter* writer) { InstalledWriter() = writer; }

bool RegisterFileType(const FileTypeRegistration& type) { return CurrentWriter().Register(type); }

void RefreshFileTypeDatabases() { CurrentWriter().RefreshDatabases(); }

}  // namespace platform
