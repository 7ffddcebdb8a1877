// A one-screen bulletin reader on Tumbler's door kit. The board's bulletins are the
// files BULLETIN.1 to BULLETIN.9 in the door's directory; the first line of each is
// its title. The caller picks one by its number, reads it, and Q goes back.
#include <tumbler/door.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

struct Bulletin {
  std::string file;
  std::string title;
};

std::vector<Bulletin> FindBulletins() {
  std::vector<Bulletin> found;
  for (int n = 1; n <= 9; ++n) {
    const std::string file = "BULLETIN." + std::to_string(n);
    std::ifstream in(file);
    if (!in) continue;
    std::string title;
    std::getline(in, title);
    if (!title.empty() && title.back() == '\r') title.pop_back();
    found.push_back({file, title.substr(0, 60)});
  }
  return found;
}

void DrawMenu(const tumbler::Caller& who, const std::vector<Bulletin>& bulletins) {
  tumbler::ClearScreen();
  tumbler::WriteCentred("Bulletins of " + who.bbsName, 11);
  tumbler::NewLines(1);
  for (size_t k = 0; k < bulletins.size(); ++k)
    tumbler::WriteLine("  {" + std::to_string(k + 1) + "}  " + bulletins[k].title, 7);
  tumbler::NewLines(1);
  tumbler::WriteLine("  Welcome, `" + who.firstName + "`: call number " + std::to_string(who.timesOn) + ", " +
                         std::to_string(tumbler::MinutesLeft()) + " minutes left.",
                     3);
}

}  // namespace

int main(int argc, char** argv) {
  return tumbler::RunDoor(argc, argv, "Bulletins", "1.0", [] {
    const tumbler::Caller who = tumbler::CurrentCaller();
    const std::vector<Bulletin> bulletins = FindBulletins();
    if (bulletins.empty()) {
      tumbler::WriteLine("There are no bulletins today.", 14, 0, 2);
      tumbler::Pause();
      tumbler::EndRun(tumbler::End::Return);
    }
    for (;;) {
      DrawMenu(who, bulletins);
      tumbler::Write("  Read which (1-" + std::to_string(bulletins.size()) + ", Q to quit)? ", 14);
      // The entry times out now and then so that the menu's minutes stay true; the
      // kit's time watch ends the run of a caller idle past the limit.
      const std::string choice = tumbler::Input(1, 60);
      if (tumbler::InputTimedOut()) continue;
      if (choice == "Q" || choice == "q") break;
      const int n = choice.size() == 1 && choice[0] >= '1' && choice[0] <= '9' ? choice[0] - '0' : 0;
      if (n >= 1 && n <= static_cast<int>(bulletins.size())) tumbler::ShowFile(bulletins[n - 1].file);
    }
    tumbler::EndRun(tumbler::End::Return);
  });
}
