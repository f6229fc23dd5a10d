#include "sequence_trace.h"

#include <algorithm>
#include <stdexcept>

namespace mcs51test {

namespace {

// Tokens separated by blanks and commas; a parenthesised group is one token with
// its name before it ("ReleasePin(40, true)", "(WL, F)").
std::vector<std::string> Tokens(const std::string& text) {
  std::vector<std::string> tokens;
  std::string token;
  int depth = 0;
  for (char c : text) {
    if (depth == 0 && (c == ' ' || c == ',' || c == '\n' || c == '\t')) {
      if (!token.empty()) tokens.push_back(token);
      token.clear();
      continue;
    }
    if (c == '(') ++depth;
    if (c == ')') --depth;
    token += c;
  }
  if (!token.empty()) tokens.push_back(token);
  return tokens;
}

bool IsNumber(const std::string& text) {
  if (text.empty()) return false;
  try {
    size_t used = 0;
    std::stoll(text, &used, 0);
    return used == text.size();
  } catch (const std::exception&) {
    return false;
  }
}

// The name and the arguments of a call "Name(a, b)".
std::pair<std::string, std::vector<std::string>> Call(const std::string& token) {
  const size_t open = token.find('(');
  std::vector<std::string> arguments = Tokens(token.substr(open + 1, token.size() - open - 2));
  return {token.substr(0, open), arguments};
}

std::string PortName(int32_t port) { return "CmdPort" + std::to_string(port); }

}  // namespace

int32_t NotationValue(const std::string& text) {
  if (!IsNumber(text)) throw std::invalid_argument("not a value: " + text);
  return static_cast<int32_t>(std::stoll(text, nullptr, 0));
}

SequenceTrace& SequenceTrace::Define(const std::string& name, Symbol symbol, bool takesArgument) {
  symbols_[name] = {std::move(symbol), takesArgument};
  return *this;
}

SequenceTrace& SequenceTrace::Define(const std::string& name, const std::string& notation) {
  return Define(name, [notation](SequenceTrace& t, int32_t) { t.Add(notation); }, false);
}

SequenceTrace& SequenceTrace::Add(const std::string& notation) {
  Run(Tokens(notation));
  return *this;
}

SequenceTrace& SequenceTrace::Put(const std::string& line) {
  int32_t bytes = 1 + static_cast<int32_t>(std::count(line.begin(), line.end(), ' '));
  if (line.rfind("CmdSetting ", 0) == 0) bytes = 4;
  const int32_t inPacket = queuedBytes_ % 64;
  if (bytes > 1 && inPacket + bytes > 64) {
    for (int32_t filler = inPacket; filler < 64; ++filler) queued_.push_back("CmdNop");
    queuedBytes_ += 64 - inPacket;
  }
  queued_.push_back(line);
  queuedBytes_ += bytes;
  return *this;
}

SequenceTrace& SequenceTrace::Flush() {
  if (queued_.empty()) return *this;
  segments_.push_back({queued_, 0});
  queued_.clear();
  queuedBytes_ = 0;
  return *this;
}

SequenceTrace& SequenceTrace::Setting(const std::string& name, int32_t value) {
  Flush();
  Put("CmdSetting " + name + " " + std::to_string(value));
  return Flush();
}

SequenceTrace& SequenceTrace::Read(int32_t size) {
  Put(size == 64 ? "CmdReply64" : "CmdReply256");
  Flush();
  segments_.push_back({{}, size});
  return *this;
}

moduletest::Lines SequenceTrace::Sent() const {
  moduletest::Lines lines;
  bool afterWrite = false;
  for (const Segment& segment : segments_) {
    if (segment.read != 0) {
      lines.push_back("--- read " + std::to_string(segment.read));
      afterWrite = false;
      continue;
    }
    if (afterWrite) lines.push_back("--- flush");
    // A run of CmdNop in one write is one line.
    for (size_t i = 0; i < segment.lines.size();) {
      size_t run = 0;
      while (i + run < segment.lines.size() && segment.lines[i + run] == "CmdNop") ++run;
      if (run == 0) {
        lines.push_back(segment.lines[i++]);
      } else {
        lines.push_back(run == 1 ? "CmdNop" : "CmdNop x" + std::to_string(run));
        i += run;
      }
    }
    afterWrite = true;
  }
  return lines;
}

void SequenceTrace::Run(const std::vector<std::string>& tokens) {
  for (size_t i = 0; i < tokens.size(); ++i) {
    const std::string& token = tokens[i];
    auto next = [&]() -> const std::string& {
      if (i + 1 >= tokens.size()) throw std::invalid_argument("nothing after " + token);
      return tokens[++i];
    };
    if (token.front() == '(') {
      Add(token.substr(1, token.size() - 2));
    } else if (IsNumber(token)) {  // n x (...)
      const int32_t count = NotationValue(token);
      if (next() != "x") throw std::invalid_argument("n x ... expected after " + token);
      const std::string repeated = next();
      for (int32_t n = 0; n < count; ++n) Run({repeated});
    } else if (symbols_.count(token)) {
      const Defined& defined = symbols_.at(token);
      defined.symbol(*this, defined.takesArgument ? NotationValue(next()) : 0);
    } else if (token.find('(') != std::string::npos && symbols_.count(token.substr(0, token.find('(')))) {
      const auto [name, arguments] = Call(token);
      symbols_.at(name).symbol(*this, arguments.empty() ? 0 : NotationValue(arguments[0]));
    } else if ((token[0] == 'H' || token[0] == 'L') && IsNumber(token.substr(1))) {
      Put((token[0] == 'H' ? "CmdPinHigh " : "CmdPinLow ") + token.substr(1));
    } else if (token == "D") {
      Put("BusPut " + moduletest::Hex(NotationValue(next())));
    } else if (token == "Bus") {
      Put("CmdSetting SettingBusMode " + std::to_string(NotationValue(next())));
    } else if (token == "W50us" || token == "W100us" || token == "W1ms" || token == "W10ms") {
      Put("CmdWait" + token.substr(1));
    } else if (token == "WL") {
      Put("CmdWaitLong");
    } else if (token == "CmdNop" || token == "Nop") {
      Put("CmdNop");
    } else if (token == "F") {
      Flush();
    } else if (token == "PWR") {
      for (int n = 0; n < 10; ++n) Put("CmdWait10ms");
      Flush();
      Setting("SettingPowerStatus", 0);
      Read(64);
    } else if (token == "VCC" || token == "VPP") {
      const std::string what = next();
      const bool vcc = token == "VCC";
      if (what == "on" || what == "off") {
        Setting(vcc ? "SettingVccPin" : "SettingVppPin", what == "on" ? (vcc ? vccPin : vppPin) : 0);
        if (vcc) Put("CmdWait10ms");
      } else if (vcc) {
        Setting("SettingVccLevel", NotationValue(what) / 100);
        Put("CmdWait10ms");
        Flush();
      } else {
        Setting("SettingVppLevel", 0);
        Put("CmdWait10ms");
        Setting("SettingVppLevel", NotationValue(what) / 100);
        Put("CmdWait10ms");
      }
    } else if (token == "line") {
      const int32_t line = NotationValue(next());
      const bool high = next() == "high";
      Put("CmdWriteRegister 18 " + std::to_string(high ? line + 0x80 : line));
    } else if (token == "DisablePinDrivers") {
      Put("CmdWriteRegister 27 0");
      Flush();
    } else if (token == "ReadReply64") {
      Read(64);
    } else if (token == "ReadReply256") {
      Read(256);
    } else if (token == "SampleBus") {
      Put("CmdSampleBus");
    } else if (token.find('(') != std::string::npos) {
      const auto [name, arguments] = Call(token);
      auto argument = [&](size_t k) { return NotationValue(arguments.at(k)); };
      if (name == "ReleasePin") {
        Setting(arguments.at(1) == "true" ? "SettingPinRelease" : "SettingPinDrive", argument(0));
      } else if (name == "RouteGndToPin") {
        Setting("SettingGndPin", argument(0));
      } else if (name == "RouteClockToPin") {
        Setting("SettingClockPin", argument(0));
      } else if (name == "RouteVccToPin") {
        Setting("SettingVccPin", argument(0));
        Put("CmdWait10ms");
      } else if (name == "RouteVppToPin") {
        Setting("SettingVppPin", argument(0));
      } else if (name == "SetAllPins") {
        for (int pin = 1; pin <= 40; ++pin) {
          Put((arguments.at(0) == "true" ? "CmdPinHigh " : "CmdPinLow ") + std::to_string(pin));
        }
        Flush();
      } else if (name == "PutPortCommand") {
        Put(PortName(argument(0)) + " " + moduletest::Hex(argument(1)));
      } else if (name == "QueueDelayTicks") {
        for (int32_t n = 0; n < argument(0); ++n) Put("CmdWait1ms");
      } else {
        throw std::invalid_argument("unknown call " + token);
      }
    } else {
      throw std::invalid_argument("unknown symbol " + token);
    }
  }
}

}  // namespace mcs51test
