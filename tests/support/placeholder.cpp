namespace wendrak::testing {}
