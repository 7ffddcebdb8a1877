#include "server/ssh_front.h"

#include <vector>

namespace {

std::vector<std::string> Words(std::string_view line) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < line.size()) {
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
    size_t end = at;
    while (end < line.size() && line[end] != ' ' && line[end] != '\t') ++end;
    if (end > at) out.emplace_back(line.substr(at, end - at));
    at = end;
  }
  return out;
}

bool StartsXtrn(const std::string& word) {
  if (word.size() < 5) return false;
  std::string head = word.substr(0, 5);
  for (char& c : head)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return head == "xtrn=";
}

}  // namespace

std::string SshClientAddress(std::string_view sshConnection) {
  std::vector<std::string> w = Words(sshConnection);
  return w.empty() ? std::string() : NormalAddress(w[0]);
}

RloginHello SshBoardHello(std::string_view command) {
  RloginHello hello;
  std::vector<std::string> w = Words(command.substr(0, kRloginFieldLimit * 2));
  size_t k = 0;
  if (!w.empty() && StartsXtrn(w[0])) hello.terminal = w[k++];
  for (; k < w.size(); ++k) hello.serverUser += (hello.serverUser.empty() ? "" : " ") + w[k];
  if (hello.serverUser.size() > kRloginFieldLimit) hello.serverUser.resize(kRloginFieldLimit);
  return hello;
}
