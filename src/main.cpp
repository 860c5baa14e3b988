#include "shell/startup.hpp"

int main() { mivra::shell::run(); }
