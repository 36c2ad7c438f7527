// classification
