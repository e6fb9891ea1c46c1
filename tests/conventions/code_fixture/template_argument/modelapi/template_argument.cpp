// A code's block as a template argument.
template <int kBlock>
struct Rows {
  static constexpr int kFirst = kBlock - 1;
};
int First() { return Rows<-2900>::kFirst; }
