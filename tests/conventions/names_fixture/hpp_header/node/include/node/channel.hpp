// A member in a .hpp header.
#pragma once

class Channel {
  void* call_js_ = nullptr;
};
