// Replaced by the real start-up as soon as the service frame lands.
int main() { return 1; }
