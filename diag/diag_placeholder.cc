namespace morvane {}
