/*
 * Finds which registered modules depend on the programmer's firmware by scanning source text,
 * without compiling or running it. ReadModuleSources loads the .cpp and .h files under modules/
 * with line comments cut, takes the registered names from each .cpp, and follows its includes from
 * there until a unit names one of the two firmware words. The keys of the loaded map and the paths
 * taken from the include lines must have the same form, or the walk finds nothing.
 */
#include "modules/step_failure/firmware_branches.h"

#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <vector>

namespace stepwalk {

namespace {

// A source's text without its line comments, so that a comment naming the
// firmware is not taken for a branch.
std::string CodeOf(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::string code;
  for (size_t at = 0; at < text.size();) {
    // A last line without a newline gives npos, which the minimum turns into the end of the text;
    // `at` then passes the size and the loop ends.
    const size_t end = std::min(text.find('\n', at), text.size());
    const std::string line = text.substr(at, end - at);
    code += line.substr(0, line.find("//")) + "\n";
    at = end + 1;
  }
  return code;
}

// The cast is needed because std::isalnum is undefined for negative values, which a plain char can
// hold for bytes above 127.
bool IsWordCharacter(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Whether the word occurs whole in the code.
bool HasWord(const std::string& code, const std::string& word) {
  for (size_t at = code.find(word); at != std::string::npos; at = code.find(word, at + 1)) {
    const size_t end = at + word.size();
    // Both neighbours must be something other than a word character, or the edge of the text. A
    // match inside a longer identifier is skipped and the search goes on one character later.
    if ((at == 0 || !IsWordCharacter(code[at - 1])) && (end == code.size() || !IsWordCharacter(code[end]))) {
      return true;
    }
  }
  return false;
}

bool BranchesOnFirmware(const std::string& code) {
  return HasWord(code, "FirmwareCharacter") || HasWord(code, "firmwareText");
}

// The headers of modules/ a unit includes ("modules/avr/avr_hvs.h").
std::vector<std::string> ModuleIncludes(const std::string& code) {
  std::vector<std::string> headers;
  const std::string mark = "#include \"modules/";
  for (size_t at = code.find(mark); at != std::string::npos; at = code.find(mark, at + 1)) {
    // Steps back over "modules/", so the path keeps that prefix and matches the keys of the unit
    // map.
    const size_t start = at + mark.size() - std::string("modules/").size();
    const size_t end = code.find('"', start);
    if (end != std::string::npos) headers.push_back(code.substr(start, end - start));
  }
  return headers;
}

// The names of the modules a unit registers: RegisterModule(kName, ...) with
// kName's definition, whose first text is the name.
std::vector<std::string> RegisteredNames(const std::string& code) {
  std::vector<std::string> names;
  const std::string mark = "RegisterModule(";
  for (size_t at = code.find(mark); at != std::string::npos; at = code.find(mark, at + 1)) {
    size_t start = at + mark.size();
    while (start < code.size() && std::isspace(static_cast<unsigned char>(code[start]))) ++start;
    size_t end = start;
    while (end < code.size() && IsWordCharacter(code[end])) ++end;
    const std::string definition = code.substr(start, end - start);
    // Stands in when no definition is found, so the gap appears among the registered names instead
    // of vanishing.
    std::string name = "(no definition " + definition + ")";
    for (size_t d = code.find(definition); d != std::string::npos; d = code.find(definition, d + 1)) {
      size_t next = d + definition.size();
      // Skips a hit that is the tail of a longer identifier. A longer name that begins with this
      // one fails the test for "=" below.
      if (d > 0 && IsWordCharacter(code[d - 1])) continue;
      while (next < code.size() && code[next] == ' ') ++next;
      if (code.compare(next, 1, "=") != 0) continue;
      // Takes the first quoted text after the "=", so kName = "XC95X" yields XC95X.
      const size_t open = code.find('"', next);
      const size_t close = open == std::string::npos ? open : code.find('"', open + 1);
      if (close != std::string::npos) name = code.substr(open + 1, close - open - 1);
      break;
    }
    names.push_back(name);
  }
  return names;
}

}  // namespace

ModuleSources ReadModuleSources() {
  const std::filesystem::path top = QEL_SOURCE_DIR;
  std::map<std::string, std::string> units;  // "modules/avr/avr_hvs.cpp" -> code
  for (const auto& entry : std::filesystem::recursive_directory_iterator(top / "modules")) {
    const std::string extension = entry.path().extension().string();
    if (!entry.is_regular_file() || (extension != ".cpp" && extension != ".h")) continue;
    // The generic form uses forward slashes on every platform, as the include lines do.
    units[std::filesystem::relative(entry.path(), top).generic_string()] = CodeOf(entry.path());
  }

  ModuleSources sources;
  for (const auto& [path, code] : units) {
    // Modules register in their units (modules/common/module_runner.h declares
    // the registration).
    if (!path.ends_with(".cpp")) continue;
    const std::vector<std::string> names = RegisteredNames(code);
    if (names.empty()) continue;
    sources.registered.insert(names.begin(), names.end());
    // The unit and every unit it reaches through its headers.
    std::set<std::string> reached;
    std::vector<std::string> open = {path};
    bool branches = false;
    while (!open.empty() && !branches) {
      const std::string file = open.back();
      open.pop_back();
      const auto found = units.find(file);
      // Drops paths that are not in the map, such as a .cpp that a header does not have, and units
      // already visited, so headers that include each other cannot loop.
      if (found == units.end() || !reached.insert(file).second) continue;
      branches = BranchesOnFirmware(found->second);
      for (const std::string& header : ModuleIncludes(found->second)) {
        open.push_back(header);
        // The engine's code is in the .cpp beside its header, so avr_hvs.h also queues
        // avr_hvs.cpp.
        if (header.ends_with(".h")) open.push_back(header.substr(0, header.size() - 2) + ".cpp");
      }
    }
    // The result holds for the whole unit: if it registers several names, they are marked
    // together.
    if (branches) sources.branchOnFirmware.insert(names.begin(), names.end());
  }
  return sources;
}

}  // namespace stepwalk
