#include "service/startup.hpp"

// The whole configuration comes from the environment; arguments are ignored.
int main() {
  lupre::service::runService();
}
