/*
 * Turns a written sequence into commands queued on a link stream and gives back the trace of what
 * was sent. Add splits the text into tokens and Run acts on them from left to right; a group, a
 * repetition or a defined symbol leads back into Add, Run or Put, so notations nest. The commands
 * land in one stream, so the order of the calls is the order of the trace. The packet rule plays
 * no part while commands are added: Sent applies it to the finished trace.
 */
#include "sequence_trace.h"

#include <algorithm>
#include <stdexcept>

namespace mcs51test {

namespace {

// Tokens separated by blanks and commas; a parenthesised group is one token with
// its name before it ("ReleasePin(40, true)", "(WL, F)").
std::vector<std::string> Tokens(const std::string& text) {
  // Separators split only at depth 0, so "8 x (WL, F), H30" gives 8, x, (WL, F) and H30. The
  // parentheses stay in the token, since Run tells groups and calls by them.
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

// Base 0 lets stoll take both 12 and 0x1F (a leading 0 alone means octal, 010 is 8). The whole
// text must be used up, so 10ms is no number; a value too large for stoll throws and counts as
// none.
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
  // The token must hold a "(" and end in ")", since the length drops both: M(3) has open = 1 and
  // passes on 4 - 1 - 2 = 1 character.
  const size_t open = token.find('(');
  return {token.substr(0, open), Tokens(token.substr(open + 1, token.size() - open - 2))};
}

// 0 stands for a line that is no CmdNop, which lets the caller test and count in one step.
int NopCount(const std::string& line) {
  if (line == "CmdNop") return 1;
  if (line.rfind("CmdNop x", 0) == 0) return std::stoi(line.substr(8));
  return 0;
}

int CommandBytes(const std::string& line) {
  if (line.rfind("CmdSetting ", 0) == 0) return 4;
  return 1 + static_cast<int>(std::count(line.begin(), line.end(), ' '));
}

void PutNops(Lines& lines, int count) {
  if (count > 0) lines.push_back(count == 1 ? "CmdNop" : "CmdNop x" + std::to_string(count));
}

}  // namespace

int32_t NotationValue(const std::string& text) {
  if (!IsNumber(text)) throw std::invalid_argument("not a value: " + text);
  // Parsing in 64 bits lets 0xFFFFFFFF through; the cast then makes it -1.
  return static_cast<int32_t>(std::stoll(text, nullptr, 0));
}

Lines WithPacketFillers(const Lines& trace) {
  Lines lines;
  int offset = 0;
  int nops = 0;  // a run of CmdNop not yet written
  for (const std::string& line : trace) {
    if (line.rfind("---", 0) == 0) {
      // A marker ends the write, so the held CmdNop go out ahead of it and the next command starts
      // a packet at offset 0.
      PutNops(lines, nops);
      nops = 0;
      offset = 0;
      lines.push_back(line);
      continue;
    }
    if (const int count = NopCount(line)) {
      // Held back instead of written, so that the CmdNop of the trace and the fillers after them
      // merge into one line.
      nops += count;
      offset += count;
      continue;
    }
    const int bytes = CommandBytes(line);
    const int inPacket = offset % 64;
    // At offset 62 a 4-byte setting would end at 66, so 2 fillers move it to 64; at offset 60 it
    // ends exactly at 64 and stays. A single byte cannot cross.
    if (bytes > 1 && inPacket + bytes > 64) {
      nops += 64 - inPacket;
      offset += 64 - inPacket;
    }
    PutNops(lines, nops);
    nops = 0;
    lines.push_back(line);
    offset += bytes;
  }
  PutNops(lines, nops);
  return lines;
}

SequenceTrace& SequenceTrace::Define(const std::string& name, Symbol symbol, bool takesArgument) {
  symbols_[name] = {std::move(symbol), takesArgument};
  return *this;
}

SequenceTrace& SequenceTrace::Define(const std::string& name, const std::string& notation) {
  // The text is captured by value and parsed at each use, so it may name symbols that are defined
  // after it.
  return Define(name, [notation](SequenceTrace& t, int32_t) { t.Add(notation); }, false);
}

SequenceTrace& SequenceTrace::Add(const std::string& notation) {
  Run(Tokens(notation));
  return *this;
}

SequenceTrace& SequenceTrace::Put(const std::string& line) {
  stream.Put(line);
  return *this;
}

Lines SequenceTrace::Sent() const { return WithPacketFillers(stream.Sent()); }

void SequenceTrace::Run(const std::vector<std::string>& tokens) {
  Stream& s = stream;
  for (size_t i = 0; i < tokens.size(); ++i) {
    const std::string& token = tokens[i];
    // Takes an operand by moving the loop's own index, so the loop does not meet it again. token
    // still refers to the symbol itself afterwards.
    auto next = [&]() -> const std::string& {
      if (i + 1 >= tokens.size()) throw std::invalid_argument("nothing after " + token);
      return tokens[++i];
    };
    if (token.front() == '(') {
      Add(token.substr(1, token.size() - 2));
    } else if (IsNumber(token)) {  // n x (...)
      const int32_t count = NotationValue(token);
      if (next() != "x") throw std::invalid_argument("n x ... expected after " + token);
      // One token is repeated: a symbol with an argument needs a group, as in 2 x (M 3), or it
      // finds nothing after it. A count of 0 or less adds nothing.
      const std::string repeated = next();
      for (int32_t n = 0; n < count; ++n) Run({repeated});
    } else if (symbols_.count(token)) {
      // Defined names are looked up before the built-in ones below, so a test's own D or F would
      // win.
      const Defined& defined = symbols_.at(token);
      defined.symbol(*this, defined.takesArgument ? NotationValue(next()) : 0);
    } else if (token.find('(') != std::string::npos && symbols_.count(token.substr(0, token.find('(')))) {
      const auto call = Call(token);
      const std::string& name = call.first;
      const std::vector<std::string>& arguments = call.second;
      // A(0x100) does the same as A 0x100; empty parentheses pass 0.
      symbols_.at(name).symbol(*this, arguments.empty() ? 0 : NotationValue(arguments[0]));
    } else if ((token[0] == 'H' || token[0] == 'L') && IsNumber(token.substr(1))) {
      token[0] == 'H' ? s.High(NotationValue(token.substr(1))) : s.Low(NotationValue(token.substr(1)));
    } else if (token == "D") {
      s.BusPut(NotationValue(next()));
    } else if (token == "Bus") {
      s.Bus(NotationValue(next()));
    } else if (token == "W50us" || token == "W100us" || token == "W1ms" || token == "W10ms") {
      s.Wait("CmdWait" + token.substr(1));
    } else if (token == "WL") {
      s.Wait("CmdWaitLong");
    } else if (token == "CmdNop") {
      s.Wait("CmdNop");
    } else if (token == "F") {
      s.Flush();
    } else if (token == "PWR") {
      s.PowerCheck();
    } else if (token == "VCC" || token == "VPP") {
      const std::string what = next();
      const bool vcc = token == "VCC";
      if (what == "on") {
        vcc ? s.VccOn(vccPin) : s.VppOn(vppPin);
      } else if (what == "off") {
        vcc ? s.VccOff() : s.VppOff();
      } else {
        vcc ? s.VccLevel(NotationValue(what)) : s.VppLevel(NotationValue(what));
      }
    } else if (token == "line") {
      const int32_t line = NotationValue(next());
      s.Put("line " + std::to_string(line) + " " + next());
    } else if (token == "DisablePinDrivers") {
      s.DriversOff();
    } else if (token == "ReadReply64") {
      s.Read64();
    } else if (token == "ReadReply256") {
      s.Read256();
    } else if (token == "SampleBus") {
      s.Put("CmdSampleBus");
    } else if (token.find('(') != std::string::npos) {
      const auto call = Call(token);
      const std::string& name = call.first;
      const std::vector<std::string>& arguments = call.second;
      auto argument = [&](size_t k) { return NotationValue(arguments.at(k)); };
      if (name == "ReleasePin") {
        arguments.at(1) == "true" ? s.Release(argument(0)) : s.Drive(argument(0));
      } else if (name == "RouteGndToPin") {
        s.Gnd(argument(0));
      } else if (name == "RouteClockToPin") {
        s.Clock(argument(0));
      } else if (name == "RouteVccToPin") {
        s.VccOn(argument(0));
      } else if (name == "RouteVppToPin") {
        s.VppOn(argument(0));
      } else if (name == "SetAllPins") {
        s.AllPins(arguments.at(0) == "true" ? 1 : 0);
      } else if (name == "PutPortCommand") {
        s.Port(argument(0), argument(1));
      } else if (name == "QueueDelayTicks") {
        s.Wait("CmdWait1ms", argument(0));
      } else {
        throw std::invalid_argument("unknown call " + token);
      }
    } else {
      throw std::invalid_argument("unknown symbol " + token);
    }
  }
}

}  // namespace mcs51test
