// The cheapest C++ program: what starting any process built like tovin costs.
int main() {
  return 0;
}
