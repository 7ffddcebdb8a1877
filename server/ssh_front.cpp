#include "server/ssh_front.h"

#include <vector>

#include "server/names.h"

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

namespace {

std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> out;
  size_t at = 0;
  while (at < text.size()) {
    size_t nl = text.find('\n', at);
    if (nl == std::string_view::npos) nl = text.size();
    std::string_view line = text.substr(at, nl - at);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    at = nl + 1;
  }
  return out;
}

}  // namespace

std::string BoardOfKey(std::string_view authInfo, std::string_view authorizedKeys) {
  std::string key;
  for (std::string_view line : Lines(authInfo)) {
    std::vector<std::string> w = Words(line);
    if (w.size() >= 3 && w[0] == "publickey") key = " " + w[1] + " " + w[2];
  }
  if (key.empty()) return {};
  for (std::string_view line : Lines(authorizedKeys)) {
    // The options stand before the key's type; a key's base64 holds no blank.
    const std::string padded = " " + std::string(line) + " ";
    const size_t at = padded.find(key + " ");
    if (at == std::string::npos) continue;
    const std::string options = padded.substr(0, at);
    const size_t flag = options.find("--board ");
    if (flag == std::string::npos) return {};
    size_t end = flag + 8;
    while (end < options.size() && options[end] != ' ' && options[end] != '"' && options[end] != '\'') ++end;
    const std::string tag = options.substr(flag + 8, end - flag - 8);
    return ValidBoardTag(tag) ? tag : std::string();
  }
  return {};
}
