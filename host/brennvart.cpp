// Placeholder host; replaced by the real one.
int main() { return 2; }
