// Whether work is still alive (a spool job, a writer's temporary, an install run, a
// module copy) is judged by a held lock (platform/held_file.h, docs/platform.md
// "Liveness by a held lock"), never by a process id: a pid is reused, names another
// process in another pid namespace, and tells nothing of a forked child that carries the
// work on. So the product neither probes a process (a signal 0, getpgid or getsid of
// another process, a pidfd), nor spells its process id into a name, nor reads another
// process's /proc entry; the process's own entries (/proc/self/..., /proc/meminfo) stay.
#include <set>

#include "rules.h"

namespace qv::conventions {

namespace {

using Names = std::set<std::string, std::less<>>;

const Names kOwnIds = {"getpid", "getppid", "gettid"};
const Names kFormatters = {"to_string", "to_wstring", "snprintf", "sprintf", "swprintf",
                           "format",    "format_to",  "vformat",  "asprintf"};

// Tokens [first, last) without the casts around them: "static_cast<T>(x)", "T(x)", "(T)x".
std::pair<size_t, size_t> WithoutCasts(const std::vector<Token>& tokens, size_t first, size_t last) {
  for (int round = 0; round < 4 && last > first; ++round) {
    const Token& t = tokens[first];
    if ((t.Is("static_cast") || t.Is("reinterpret_cast")) && first + 1 < last && tokens[first + 1].Is("<")) {
      size_t close = MatchingClose(tokens, first + 1, last);
      if (close + 1 < last && tokens[close + 1].Is("(") && tokens[last - 1].Is(")")) {
        first = close + 2;
        --last;
        continue;
      }
    }
    if (t.IsIdentifier() && first + 1 < last && tokens[first + 1].Is("(") &&
        MatchingClose(tokens, first + 1, last) == last - 1 && kOwnIds.count(t.text) == 0) {
      first += 2;  // a functional cast (or a call that hands its argument on)
      --last;
      continue;
    }
    if (t.Is("(")) {
      size_t close = MatchingClose(tokens, first, last);
      if (close == last - 1) {
        ++first;
        --last;
        continue;
      }
      if (close + 1 < last) {
        first = close + 1;  // a C cast
        continue;
      }
    }
    if (t.Is("::") && first + 1 < last) {
      ++first;
      continue;
    }
    break;
  }
  return {first, last};
}

// Whether [first, last) is this process's id: getpid() or a name that holds it.
bool IsOwnId(const std::vector<Token>& tokens, size_t first, size_t last, const Names& holders) {
  auto [a, b] = WithoutCasts(tokens, first, last);
  if (b == a + 1) {
    return tokens[a].IsIdentifier() && holders.count(tokens[a].text) != 0;
  }
  return b == a + 3 && kOwnIds.count(tokens[a].text) != 0 && tokens[a + 1].Is("(") && tokens[a + 2].Is(")");
}

// Whether [first, last) is 0 or a name defined as 0.
bool IsZero(const std::vector<Token>& tokens, size_t first, size_t last, const Names& zeros) {
  auto [a, b] = WithoutCasts(tokens, first, last);
  if (b != a + 1) {
    return false;
  }
  if (tokens[a].kind == TokenKind::kNumber) {
    auto v = IntegerValue(tokens[a].text);
    return v && *v == 0;
  }
  return tokens[a].IsIdentifier() && zeros.count(tokens[a].text) != 0;
}

bool IsProcLiteral(const Token& t) {
  if (t.kind != TokenKind::kString) {
    return false;
  }
  const std::string& s = t.literal;
  if (s.rfind("/proc/", 0) == 0 && s.size() > 6) {
    char c = s[6];
    return c == '%' || c == '{' || (c >= '0' && c <= '9');
  }
  return s == "/proc" || s == "/proc/";
}

bool IsOwnEntry(const Token& t) {
  if (t.kind != TokenKind::kString) {
    return false;
  }
  const std::string& s = t.literal;
  for (const char* own : {"self", "/self", "thread-self", "/thread-self", "meminfo", "/meminfo"}) {
    if (s.rfind(own, 0) == 0) {
      return true;
    }
  }
  return false;
}

void Check(Tree&, const std::string&, const SourceFile& source, std::vector<Hit>& hits) {
  const std::vector<Token>& tokens = source.tokens;
  Names zeros;    // names defined as 0 (a signal number kept in a constant)
  Names holders;  // names that hold this process's id
  for (const Directive& d : source.directives) {
    if (d.tokens.size() == 3 && d.tokens[0].Is("define") && d.tokens[2].Is("0")) {
      zeros.insert(d.tokens[1].text);
    }
  }
  for (const Statement& s : source.statements) {
    // Names defined here: "T name = 0", "T name{getpid()}", "name = ::getpid();".
    for (size_t i = s.begin; i + 1 < s.end; ++i) {
      if (!tokens[i].IsIdentifier()) {
        continue;
      }
      size_t first = 0;
      size_t last = 0;
      if (tokens[i + 1].Is("=") && (i + 2 < s.end) && !(i > s.begin && tokens[i - 1].Is("."))) {
        first = i + 2;
        auto pieces = SplitTopLevel(tokens, first, s.end, ",");
        last = pieces.front().second;
        if (last > first && tokens[last - 1].Is(";")) {
          --last;
        }
      } else if (tokens[i + 1].Is("{") || tokens[i + 1].Is("(")) {
        if (i == s.begin || !(tokens[i - 1].IsIdentifier() || tokens[i - 1].Is(">") || tokens[i - 1].Is("auto"))) {
          continue;
        }
        size_t close = MatchingClose(tokens, i + 1, s.end);
        first = i + 2;
        last = close;
      } else {
        continue;
      }
      if (last <= first || last > s.end) {
        continue;
      }
      if (IsZero(tokens, first, last, zeros)) {
        zeros.insert(tokens[i].text);
      }
      if (IsOwnId(tokens, first, last, holders)) {
        holders.insert(tokens[i].text);
      }
    }
    bool found = false;
    for (size_t i = s.begin; i < s.end && !found; ++i) {
      const Token& t = tokens[i];
      if (IsProcLiteral(t)) {
        found = true;
        if (t.literal == "/proc" || t.literal == "/proc/") {
          for (size_t k = i + 1; k < s.end; ++k) {
            if (tokens[k].kind == TokenKind::kString) {
              found = !IsOwnEntry(tokens[k]);
              break;
            }
          }
        }
        continue;
      }
      if (!t.IsIdentifier()) {
        continue;
      }
      NameUse use = UseAt(tokens, s.begin, s.end, i);
      if (use.member || (use.declared && !t.Is("SYS_pidfd_open"))) {
        continue;
      }
      if (use.called && (t.Is("kill") || t.Is("tgkill") || t.Is("pidfd_send_signal"))) {
        auto args = CallArguments(tokens, i, s.end);
        size_t signal = t.Is("tgkill") ? 2 : 1;
        found = args.size() > signal && IsZero(tokens, args[signal].first, args[signal].second, zeros);
      } else if (use.called && (t.Is("getpgid") || t.Is("getsid"))) {
        auto args = CallArguments(tokens, i, s.end);
        found = args.size() == 1 && !IsZero(tokens, args[0].first, args[0].second, zeros) &&
                !IsOwnId(tokens, args[0].first, args[0].second, holders);
      } else if (t.Is("SYS_pidfd_open") || (use.called && t.Is("pidfd_open"))) {
        found = true;
      } else if (use.called && kFormatters.count(t.text) != 0) {
        for (auto [first, last] : CallArguments(tokens, i, s.end)) {
          found = found || IsOwnId(tokens, first, last, holders);
        }
      }
    }
    // Streamed into a name: "name << getpid()", anywhere but the program's own streams.
    for (size_t i = s.begin; i < s.end && !found; ++i) {
      if (!tokens[i].Is("<<")) {
        continue;
      }
      const std::string& head = tokens[s.begin].text;
      const std::string& next = s.begin + 2 < s.end ? tokens[s.begin + 2].text : std::string();
      if (head == "cerr" || head == "clog" || head == "cout" || next == "cerr" || next == "clog" || next == "cout") {
        break;
      }
      size_t last = i + 1;
      while (last < s.end && !tokens[last].Is("<<") && !tokens[last].Is(";")) {
        last = tokens[last].Is("(") ? MatchingClose(tokens, last, s.end) + 1 : last + 1;
      }
      found = IsOwnId(tokens, i + 1, std::min(last, s.end), holders);
    }
    if (found) {
      hits.push_back(Hit{s.line, "judges whether work is alive by a process id", source.Display(s), source.Canonical(s),
                         "hold a claim (platform/held_file.h) and ask it"});
    }
  }
}

}  // namespace

Rule LivenessRule() {
  Rule rule;
  rule.name = "liveness";
  rule.summary =
      "whether work is alive is judged by a held lock (platform/held_file.h), never by a process id: no probe of "
      "another process (signal 0, getpgid, getsid, pidfd_open), no process id spelled into a name, no other "
      "process's /proc entry";
  rule.check = Check;
  return rule;
}

}  // namespace qv::conventions
