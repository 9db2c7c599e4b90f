// A process that shrugs off every polite signal and waits forever; only SIGKILL ends it. Tests
// copy it under an application's executable name to stand for that app's running process.
#include <signal.h>
#include <unistd.h>

#include <initializer_list>

int main() {
  for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2}) ::signal(sig, SIG_IGN);
  while (true) ::pause();
}
