// Stands in for the logo program in tests: ends at once.
int main() { return 0; }
