// A program that only carries a version block, its flags written in hexadecimal.
int main() { return 0; }
