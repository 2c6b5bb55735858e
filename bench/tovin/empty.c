/* The emptiest C program: the start-up floor, built once dynamically and once as a static PIE. */
int main(void) {
  return 0;
}
